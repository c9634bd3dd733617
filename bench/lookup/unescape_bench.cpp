// Throughput of UnescapeText on large replies.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "lookup/markers/text_between.h"
#include "lookup/markers/unescape.h"

namespace pellora {
namespace {

// About 4 MB of reply text: runs of plain ASCII (keys, numbers, Latin text
// with CR LF line ends) between runs of escapes (mostly "\u" escapes of Han
// characters, some escaped quotes, slashes and line feeds). The runs are
// 1..longestPlainRun and 1..longestEscapeRun characters long, so (23, 11)
// writes about one character in three as an escape and (97, 1) about one in
// fifty; `escapedShare` receives the share of characters written as escapes.
std::string MakeReply(int longestPlainRun, int longestEscapeRun, double& escapedShare) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> han(0x4E00, 0x9FA5);
  std::uniform_int_distribution<int> ascii(0x20, 0x7E);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> plainRun(1, longestPlainRun);
  std::uniform_int_distribution<int> escapeRun(1, longestEscapeRun);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(4 << 20);
  long plain = 0;
  long escaped = 0;
  while (out.size() < (4u << 20) - 128) {
    for (int n = plainRun(random); n > 0; --n, ++plain) {
      char c = static_cast<char>(ascii(random));
      if (c == '\\' || c == '%') c = 'x';
      if (c == '~') {
        out += "\r\n";
      } else {
        out += c;
      }
    }
    for (int n = escapeRun(random); n > 0; --n, ++escaped) {
      const int k = kind(random);
      if (k == 0) {
        out += "\\\"";
      } else if (k == 1) {
        out += "\\/";
      } else if (k == 2) {
        out += "\\n";
      } else {
        const int c = han(random);
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
      }
    }
  }
  escapedShare = static_cast<double>(escaped) / static_cast<double>(plain + escaped);
  return out;
}

// Bytes per second of the last run of the floor below, for the ratio the
// decoder's runs on the same input report.
double floorBytesPerSecond = 0;

// Processor time, as the throughputs are measured: the machine may be busy.
double Seconds(std::clock_t d) { return static_cast<double>(d) / CLOCKS_PER_SEC; }

void RunUnescape(benchmark::State& state, const std::string& input, double escapedShare,
                 bool againstFloor = false) {
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    Text out = UnescapeText(input);
    benchmark::DoNotOptimize(out.data());
  }
  const double seconds = Seconds(std::clock() - start);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.size());
  state.counters["escaped_share"] = escapedShare;
  if (againstFloor && floorBytesPerSecond > 0 && seconds > 0) {
    const double bytesPerSecond =
        static_cast<double>(state.iterations()) * static_cast<double>(input.size()) / seconds;
    state.counters["vs_floor"] = bytesPerSecond / floorBytesPerSecond;
  }
}

// About 2% of the characters escaped: long plain runs, one escape between.
const std::string& LightlyEscapedReply(double& share) {
  static double escapedShare = 0;
  static const std::string input = MakeReply(97, 1, escapedShare);
  share = escapedShare;
  return input;
}

// The floor for any decoder: find every backslash with memchr and copy the
// runs between them whole into a result of the input's size.
void BM_MemchrCopyFloor(benchmark::State& state) {
  double share = 0;
  const std::string& input = LightlyEscapedReply(share);
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    std::string out(input.size(), '\0');
    const char* from = input.data();
    const char* const end = from + input.size();
    char* to = out.data();
    while (from < end) {
      const auto* hit = static_cast<const char*>(std::memchr(from, '\\', end - from));
      const char* stop = hit ? hit + 1 : end;
      std::memcpy(to, from, stop - from);
      to += stop - from;
      from = stop;
    }
    benchmark::DoNotOptimize(out.data());
  }
  const double seconds = Seconds(std::clock() - start);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.size());
  state.counters["escaped_share"] = share;
  if (seconds > 0) {
    floorBytesPerSecond =
        static_cast<double>(state.iterations()) * static_cast<double>(input.size()) / seconds;
  }
}
BENCHMARK(BM_MemchrCopyFloor)->Unit(benchmark::kMillisecond);

// The same input as the floor; "vs_floor" is the decoder's throughput as a
// share of the floor's (run the floor first: the default order does).
void BM_UnescapeTextLightlyEscaped(benchmark::State& state) {
  double share = 0;
  const std::string& input = LightlyEscapedReply(share);
  RunUnescape(state, input, share, true);
}
BENCHMARK(BM_UnescapeTextLightlyEscaped)->Unit(benchmark::kMillisecond);

void BM_UnescapeText(benchmark::State& state) {
  static double share = 0;
  static const std::string input = MakeReply(23, 11, share);
  RunUnescape(state, input, share);
}
BENCHMARK(BM_UnescapeText)->Unit(benchmark::kMillisecond);

// The hardest case for branch prediction: plain characters and escapes mixed
// one to three at a time.
void BM_UnescapeTextScattered(benchmark::State& state) {
  static double share = 0;
  static const std::string input = MakeReply(3, 1, share);
  RunUnescape(state, input, share);
}
BENCHMARK(BM_UnescapeTextScattered)->Unit(benchmark::kMillisecond);

// The four cuts a lookup makes in its decoded reply: the fields come first and
// about 4 MB of other data after them, so each cut finds its markers at once
// and should not pay for the length of the reply.
void BM_FourCutsInLargeReply(benchmark::State& state) {
  static const std::string reply =
      "{\"code\":0,\"data\":{\"name\":\"\xD5\xC5\xC8\xFD\",\"bal\":\"12.50\",\"poi\":\"300\","
      "\"con\":\"8.20\",\"tips\":null},\"time\":1,\"pad\":\"" +
      std::string(4 << 20, 'x') + "\"}";
  for (auto _ : state) {
    Text name = TextBetween(reply, "{\"data\":{\"name\":\"", "\",\"bal\":\"");
    Text bal = TextBetween(reply, "\",\"bal\":\"", "\",\"poi\":\"");
    Text poi = TextBetween(reply, "\",\"poi\":\"", "\",\"con\":\"");
    Text con = TextBetween(reply, "\",\"con\":\"", "\",\"tips\":null},\"time\":");
    benchmark::DoNotOptimize(name.data());
    benchmark::DoNotOptimize(bal.data());
    benchmark::DoNotOptimize(poi.data());
    benchmark::DoNotOptimize(con.data());
  }
}
BENCHMARK(BM_FourCutsInLargeReply)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pellora

BENCHMARK_MAIN();
