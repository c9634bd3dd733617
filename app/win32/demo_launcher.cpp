// pellora-demo.exe: tries Pellora out without a lookup service of one's own.
// Starts the demo lookup service next to it on a free port of 127.0.0.1 with
// the installed made-up accounts, opens the program pointed at it
// (PELLORA_LOOKUP_HOST), and stops the service when the program ends. Both
// live in a job object that ends them when the launcher itself ends, however
// that happens. Exit status: the program's, or 1 when something could not be
// started (after a message box saying what). Every path goes through the W
// functions, so the programs may live in a folder whose name the ANSI code
// page cannot spell.
#include <windows.h>

#include <string>
#include <utility>

namespace {

// A kernel handle closed when its owner goes; null or INVALID_HANDLE_VALUE
// for none.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (*this) CloseHandle(handle_);
  }
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      if (*this) CloseHandle(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  [[nodiscard]] HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_ = nullptr;
};

// A started process; ended (TerminateProcess) by End, never by going out of
// scope (the job object ends what is left when the launcher ends).
struct Process {
  OwnedHandle handle;
  void End(UINT status) const {
    if (handle) TerminateProcess(handle.get(), status);
  }
};

struct Paths {
  std::wstring folder;   // the launcher's own
  std::wstring service;  // pellora-demo-service.exe beside it
  std::wstring program;  // pellora.exe beside it
  std::wstring data;     // the installed demo accounts
};

std::wstring LauncherFolder() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L".";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

Paths PathsBesideLauncher() {
  const std::wstring folder = LauncherFolder();
  return {folder, folder + L"\\pellora-demo-service.exe", folder + L"\\pellora.exe",
          folder + L"\\..\\share\\pellora\\demo-accounts.tsv"};
}

int Fail(const std::wstring& what) {
  MessageBoxW(nullptr, what.c_str(), L"Pellora demo", MB_OK | MB_ICONERROR);
  return 1;
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A job whose processes end when its last handle, the launcher's, closes.
OwnedHandle JobThatEndsItsProcesses() {
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  return job;
}

// Starts `command` suspended, puts it into `job` (if any) and lets it run.
bool Launch(const std::wstring& program, std::wstring command, const std::wstring& folder,
            bool inheritHandles, DWORD flags, STARTUPINFOW& start, const OwnedHandle& job,
            Process& started) {
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, inheritHandles,
                      flags | CREATE_SUSPENDED, nullptr, folder.c_str(), &start, &process)) {
    return false;
  }
  started.handle = OwnedHandle(process.hProcess);
  const OwnedHandle thread(process.hThread);
  if (job) AssignProcessToJobObject(job.get(), process.hProcess);
  ResumeThread(thread.get());
  return true;
}

// Reads the service's output until its "listening on 127.0.0.1:<port>" line;
// the port, or 0 when the output ends first.
int ReadPort(HANDLE output) {
  std::string seen;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    seen.append(buffer, got);
    const std::string marker = "listening on 127.0.0.1:";
    const size_t at = seen.find(marker);
    if (at == std::string::npos) continue;
    size_t end = at + marker.size();
    int port = 0;
    while (end < seen.size() && seen[end] >= '0' && seen[end] <= '9') {
      port = port * 10 + (seen[end] - '0');
      if (port > 65535) return 0;
      ++end;
    }
    if (end < seen.size()) return port;  // the whole number has arrived
  }
  return 0;
}

struct PortWatch {
  HANDLE output;
  int port = 0;
};

DWORD WINAPI WatchPort(void* argument) {
  auto* watch = static_cast<PortWatch*>(argument);
  watch->port = ReadPort(watch->output);
  return 0;
}

// The service's port once it listens, read from its output on a thread of
// its own for up to ten seconds; 0 when it does not say in time. `watch`
// must outlive the thread, which may go on reading while the output stays
// open.
int PortWithin10Seconds(PortWatch& watch) {
  const OwnedHandle watcher(CreateThread(nullptr, 0, WatchPort, &watch, 0, nullptr));
  if (!watcher || WaitForSingleObject(watcher.get(), 10000) != WAIT_OBJECT_0) return 0;
  return watch.port;
}

// Starts the demo service on a free port with its output on a pipe; its
// process, or no handle when it could not be started.
Process StartService(const Paths& paths, const OwnedHandle& job, OwnedHandle& output) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {};
  output = OwnedHandle(readEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  // The service's copy is the pipe's only write end once it runs: the pipe
  // ends when the service does.
  const OwnedHandle serviceEnd(writeEnd);
  const OwnedHandle nothing(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inherit, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = nothing.get();
  start.hStdOutput = writeEnd;
  start.hStdError = writeEnd;
  // The installed accounts; in a build folder there are none, and the
  // service uses the ones of the source tree it was built from.
  std::wstring command = Quoted(paths.service) + L" --port 0";
  if (IsFile(paths.data)) command += L" --data " + Quoted(paths.data);
  Process service;
  Launch(paths.service, command, paths.folder, true, CREATE_NO_WINDOW, start, job, service);
  return service;
}

// Starts the program pointed at 127.0.0.1:`port`. The launcher's own
// standard handles, where it has any (started from a console or a script),
// go on to the program: its debug remote control (PELLORA_DEBUG=1) works
// through the launcher too.
Process StartProgram(const Paths& paths, int port, int show, const OwnedHandle& job) {
  const std::wstring host = L"127.0.0.1:" + std::to_wstring(port);
  SetEnvironmentVariableW(L"PELLORA_LOOKUP_HOST", host.c_str());
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESHOWWINDOW;
  start.wShowWindow = static_cast<WORD>(show);
  const auto usable = [](HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
  };
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  const bool passHandles = usable(input) && usable(output);
  if (passHandles) {
    for (HANDLE handle : {input, output, error}) {
      if (usable(handle)) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    start.dwFlags |= STARTF_USESTDHANDLES;
    start.hStdInput = input;
    start.hStdOutput = output;
    start.hStdError = error;
  }
  // In the job too: a launcher ended from outside takes the program with it,
  // as the shell launcher on Linux does on a signal.
  Process program;
  Launch(paths.program, Quoted(paths.program), paths.folder, passHandles, 0, start, job, program);
  return program;
}

DWORD ExitStatusOnceEnded(const Process& process) {
  WaitForSingleObject(process.handle.get(), INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.handle.get(), &status);
  return status;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int show) {
  const Paths paths = PathsBesideLauncher();
  const OwnedHandle job = JobThatEndsItsProcesses();

  OwnedHandle serviceOutput;
  const Process service = StartService(paths, job, serviceOutput);
  if (!service.handle) return Fail(L"Cannot start " + paths.service + L".");
  // Lives as long as the launcher: the watching thread may still read into
  // it after a time-out.
  static PortWatch watch;
  watch.output = serviceOutput.get();
  const int port = PortWithin10Seconds(watch);
  if (port == 0) {
    service.End(1);
    return Fail(L"The demo lookup service did not start.");
  }

  const Process program = StartProgram(paths, port, show, job);
  if (!program.handle) {
    service.End(1);
    return Fail(L"Cannot start " + paths.program + L".");
  }
  const DWORD status = ExitStatusOnceEnded(program);

  service.End(0);
  WaitForSingleObject(service.handle.get(), 5000);
  return static_cast<int>(status);
}
