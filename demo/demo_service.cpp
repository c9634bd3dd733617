// pellora-demo-service: a stand-in lookup service for trying the program out.
// Answers GET /10086/<number> with the compact JSON reply the program reads,
// from a small file of made-up accounts, on 127.0.0.1 only.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "demo/loopback_server.h"
#include "demo/program_context.h"

// The accounts file: where an install puts it, relative to the program's
// folder, and else the one in the source tree the program was built from.
#ifndef PELLORA_DEMO_INSTALLED_DATA
#define PELLORA_DEMO_INSTALLED_DATA "../share/pellora/demo-accounts.tsv"
#endif
#ifndef PELLORA_DEMO_DATA
#define PELLORA_DEMO_DATA "accounts.tsv"
#endif

namespace {

struct Account {
  std::string name, balance, points, spending;
};

// One UTF-8 character starting at `i`; advances `i`. Malformed bytes come out
// as U+FFFD one byte at a time.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  int more = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    more = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3;
    cp = lead & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + more >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= more; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  i += more + 1;
  return cp > 0x10FFFF ? 0xFFFD : cp;
}

// A JSON string body in which every character outside printable ASCII is a
// \uXXXX escape (UTF-16 units, surrogate pairs above U+FFFF).
std::string JsonString(std::string_view utf8) {
  std::string out;
  char buffer[8];
  const auto unit = [&](unsigned u) {
    std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
    out += buffer;
  };
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, i);
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp > 0xFFFF) {
      const char32_t v = cp - 0x10000;
      unit(0xD800 + static_cast<unsigned>(v >> 10));
      unit(0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else {
      unit(static_cast<unsigned>(cp));
    }
  }
  return out;
}

std::string Reply(const Account& a) {
  return "{\"data\":{\"name\":\"" + JsonString(a.name) + "\",\"bal\":\"" + JsonString(a.balance) +
         "\",\"poi\":\"" + JsonString(a.points) + "\",\"con\":\"" + JsonString(a.spending) +
         "\",\"tips\":null},\"time\":" +
         std::to_string(static_cast<long long>(std::time(nullptr))) + "}";
}

bool LoadAccounts(const std::filesystem::path& path, std::map<std::string, Account>& accounts) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string fields[5];
    size_t start = 0;
    for (int k = 0; k < 5; ++k) {
      const size_t tab = k < 4 ? line.find('\t', start) : std::string::npos;
      fields[k] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
      if (tab == std::string::npos) {
        start = line.size();
      } else {
        start = tab + 1;
      }
    }
    if (!fields[0].empty()) accounts[fields[0]] = {fields[1], fields[2], fields[3], fields[4]};
  }
  return true;
}

bool ParseInt(const std::string& text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() && *end == '\0' && value >= low && value <= high;
}

// A path as UTF-8 (native bytes on POSIX) for messages; never throws.
std::string Printable(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path DefaultDataPath(const char* argv0) {
  const std::filesystem::path folder = pellora::demo::ProgramFolder(argv0);
  if (!folder.empty()) {
    const std::filesystem::path installed =
        (folder / PELLORA_DEMO_INSTALLED_DATA).lexically_normal();
    std::error_code error;
    if (std::filesystem::is_regular_file(installed, error)) return installed;
  }
  return PELLORA_DEMO_DATA;
}

struct Options {
  long port = 8086;
  long delayMs = 0;
  std::filesystem::path data;      // the accounts file
  std::filesystem::path portFile;  // empty: none
};

// Reads "--name value" pairs into `options`; false for anything it does not
// accept.
bool ParseOptions(const std::vector<std::string>& arguments, Options& options) {
  for (size_t i = 0; i < arguments.size(); i += 2) {
    if (i + 1 >= arguments.size()) return false;
    const std::string& option = arguments[i];
    const std::string& value = arguments[i + 1];
    if (option == "--port") {
      if (!ParseInt(value, 0, 65535, options.port)) return false;
    } else if (option == "--delay-ms") {
      if (!ParseInt(value, 0, 3600000, options.delayMs)) return false;
    } else if (option == "--data") {
      options.data = pellora::demo::ArgumentPath(value);
    } else if (option == "--port-file") {
      if (value.empty()) return false;
      options.portFile = pellora::demo::ArgumentPath(value);
    } else {
      return false;
    }
  }
  return true;
}

int Usage(const std::filesystem::path& defaultData) {
  std::fprintf(stderr,
               "usage: pellora-demo-service [--port N] [--port-file FILE] [--data FILE]"
               " [--delay-ms N]\n"
               "  --port N          port on 127.0.0.1 (default 8086; 0 picks a free one)\n"
               "  --port-file FILE  once listening, write the port (and a line feed) to FILE\n"
               "  --data FILE       accounts file (default %s)\n"
               "  --delay-ms N      wait N milliseconds before every reply (default 0)\n",
               Printable(defaultData).c_str());
  return 2;
}

// Writes "<port>\n" to `file` so that a reader sees either no file or the
// whole text: first to a temporary name beside it, then renamed over it.
bool WritePortFile(const std::filesystem::path& file, int port) {
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << port << '\n';
    out.close();
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) {
    // Where a rename does not replace an existing file, take it away first.
    std::filesystem::remove(file, error);
    std::filesystem::rename(temporary, file, error);
  }
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

// Set by SIGINT or SIGTERM. The handler restores the default action, so a
// second signal ends the service at once even while replies are still being
// held back.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set in a signal handler");

extern "C" void OnStopSignal(int signal) {
  stopRequested.store(true);
  std::signal(signal, SIG_DFL);
}

// While it lives, a thread that stops `server` within 100 ms of a stop
// signal. It asks again until the server has ended: a stop that comes before
// the server runs is a no-op.
class StopOnSignal {
 public:
  explicit StopOnSignal(pellora::demo::LoopbackServer& server)
      : thread_([this, &server] {
          while (!ended_.load()) {
            if (stopRequested.load()) server.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~StopOnSignal() {
    ended_.store(true);
    thread_.join();
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

// Says where it listens (on stdout and, if asked, in the port file) and
// serves until a stop signal; the program's exit status.
int Serve(pellora::demo::LoopbackServer& server, int port, size_t accounts,
          const std::filesystem::path& portFile) {
  const StopOnSignal stopper(server);
  std::printf("pellora-demo-service: listening on 127.0.0.1:%d with %zu accounts\n", port,
              accounts);
  std::fflush(stdout);
  if (!portFile.empty() && !WritePortFile(portFile, port)) {
    std::fprintf(stderr, "pellora-demo-service: cannot write the port to %s\n",
                 Printable(portFile).c_str());
    return 1;
  }
  if (!server.Listen() && !stopRequested.load()) {
    std::fprintf(stderr, "pellora-demo-service: the server failed\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::filesystem::path defaultData = DefaultDataPath(argc > 0 ? argv[0] : nullptr);
  Options options;
  options.data = defaultData;
  if (!ParseOptions(pellora::demo::ProgramArguments(argc, argv), options)) {
    return Usage(defaultData);
  }

  std::map<std::string, Account> accounts;
  if (!LoadAccounts(options.data, accounts)) {
    std::fprintf(stderr, "pellora-demo-service: cannot read %s\n", Printable(options.data).c_str());
    return 1;
  }

  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  const long delayMs = options.delayMs;
  pellora::demo::LoopbackServer server([&accounts, delayMs](const std::string& number) {
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const auto found = accounts.find(number);
    return Reply(found != accounts.end() ? found->second : Account{});
  });
  const int bound = server.Bind(static_cast<int>(options.port));
  if (bound <= 0) {
    std::fprintf(stderr, "pellora-demo-service: cannot listen on 127.0.0.1:%ld\n", options.port);
    return 1;
  }
  return Serve(server, bound, accounts.size(), options.portFile);
}
