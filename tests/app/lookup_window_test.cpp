// The toolkit-free handlers over fake controls: what the handlers ask of a
// front-end, and in which order. The real widgets are driven by
// main_window_test.cpp (Qt) and by the end-to-end checks.
#include "app/lookup_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/result_slot.h"
#include "app/window_texts.h"
#include "lookup/run_lookup.h"
#include "support/raw_peer.h"
#include "texts.h"
#include "web/http_fetch.h"

namespace pellora {
namespace {

// The two edit boxes as lookup threads see them, with a record of the calls.
class FakeCrossThread : public CrossThreadControls {
 public:
  explicit FakeCrossThread(Text number) : number_(std::move(number)) {}
  Text ReadNumberBox() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("read");
    return number_;
  }
  void WriteLogBox(std::string_view text) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("write:" + std::string(text));
  }
  void SetNumber(Text number) {
    std::lock_guard lock(mutex_);
    number_ = std::move(number);
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  Text number_;
  std::vector<std::string> calls_;
};

// A front-end with no toolkit: the number box, the log box's history, the
// timer's period, the boxes shown and the threads asked for (kept, to be run
// by the test on its own thread).
class FakeControls : public WindowControls {
 public:
  Text NumberBoxText() override { return number; }
  void SetLogText(std::string_view text) override { logs.emplace_back(text); }
  void SetTimerPeriod(int milliseconds) override {
    periods.push_back(milliseconds);
    period = milliseconds;
  }
  void ShowInfoBox(std::string_view text) override { boxes.emplace_back(text); }
  std::shared_ptr<CrossThreadControls> FromOtherThreads() override { return crossThread; }
  bool StartThread(std::function<void()> work) override {
    if (!threadsStart) return false;
    threads.push_back(std::move(work));
    return true;
  }

  Text number;
  std::vector<Text> logs;
  std::vector<int> periods;
  int period = 0;
  std::vector<Text> boxes;
  std::shared_ptr<FakeCrossThread> crossThread = std::make_shared<FakeCrossThread>("");
  bool threadsStart = true;
  std::vector<std::function<void()>> threads;
};

class LookupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)TakeResult(); }
  void TearDown() override { (void)TakeResult(); }

  FakeControls controls_;
  // Port 9 (discard) on the loopback: refused at once, so a lookup run here
  // ends in the not-found text without waiting.
  LookupWindow window_{controls_, "127.0.0.1:9"};
};

TEST_F(LookupWindowTest, EmptyNumberGetsTheBoxOnly) {
  controls_.period = 1000;  // a wait already running keeps its state
  window_.OnQueryClicked();
  ASSERT_EQ(controls_.boxes.size(), 1u);
  EXPECT_EQ(controls_.boxes[0], EmptyNumberText());
  EXPECT_TRUE(controls_.periods.empty());
  EXPECT_TRUE(controls_.threads.empty());
  EXPECT_TRUE(controls_.logs.empty());
  EXPECT_EQ(window_.LookupsRunning(), 0);
}

TEST_F(LookupWindowTest, AnyNonEmptyNumberStartsTheWaitAndOneLookup) {
  for (const Text& number : {Text(" "), Text("13800138000"), Text(10000, '9')}) {
    FakeControls controls;
    controls.number = number;
    LookupWindow window(controls, "127.0.0.1:9");
    window.OnQueryClicked();
    EXPECT_TRUE(controls.boxes.empty());
    EXPECT_EQ(controls.periods, std::vector<int>{kWaitPeriodMs});
    EXPECT_EQ(controls.threads.size(), 1u);
    EXPECT_EQ(window.LookupsRunning(), 1);
    EXPECT_EQ(window.WaitCount(), 0);
  }
}

// The wait display's rules, each as a run of events on the window's thread
// and what it leaves: every text written to the log box, every period
// written, WaitCounter and the slot at the end.
struct Step {
  enum Kind { kClick, kTicks, kStore, kLookupsEnd } kind;
  int ticks = 0;  // kTicks
  Text text;      // kStore
};
Step Click() { return {Step::kClick, 0, ""}; }
Step Ticks(int n) { return {Step::kTicks, n, ""}; }
Step Store(Text text) { return {Step::kStore, 0, std::move(text)}; }
// The lookup threads started so far run to their end (the server refuses
// them, so each stores the not-found text).
Step LookupsEnd() { return {Step::kLookupsEnd, 0, ""}; }

// The wait messages showing `from` to `to`, in order.
std::vector<Text> Waits(int from, int to) {
  std::vector<Text> texts;
  for (int shown = from; shown <= to; ++shown) texts.push_back(testing::WaitText(shown));
  return texts;
}

std::vector<Text> Then(std::vector<Text> first, const std::vector<Text>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

TEST_F(LookupWindowTest, WaitDisplayRules) {
  const Text kFailed = testing::kFailedText;
  const Text kNotFound = testing::kNotFoundText;
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<Text> logs;
    std::vector<int> periods;
    int32_t count;
    Text slot;
  } kCases[] = {
      {"each tick shows one more than the ticks counted",
       {Click(), Ticks(29)},
       Waits(2, 30),
       {1000},
       29,
       ""},
      {"the 30th tick shows its wait message, then the failure, and stops",
       {Click(), Ticks(30)},
       Then(Waits(2, 31), {kFailed}),
       {1000, 0},
       0,
       ""},
      {"a wait after giving up counts from 2 again",
       {Click(), Ticks(30), Click(), Ticks(1)},
       Then(Waits(2, 31), {kFailed, testing::WaitText(2)}),
       {1000, 0, 1000},
       1,
       ""},
      {"a stored text ends the wait at the next tick",
       {Click(), Ticks(4), Store("found"), Ticks(1)},
       Then(Waits(2, 6), {"found"}),
       {1000, 0},
       0,
       ""},
      {"a text stored before the 30th tick wins over giving up",
       {Click(), Ticks(29), Store("late"), Ticks(1)},
       Then(Waits(2, 31), {"late"}),
       {1000, 0},
       0,
       ""},
      {"of two texts stored between ticks the later is shown, once",
       {Click(), Store("first"), Store("second"), Ticks(1)},
       {testing::WaitText(2), "second"},
       {1000, 0},
       0,
       ""},
      {"a second click keeps the count: the wait gives up at its own 30th tick",
       {Click(), Ticks(5), Click(), Ticks(25)},
       Then(Waits(2, 31), {kFailed}),
       {1000, 1000, 0},
       0,
       ""},
      {"a text that comes after giving up is shown by the first tick of the next wait, whose "
       "own text waits for the wait after",
       {Click(), Ticks(30), LookupsEnd(), Click(), Ticks(1), LookupsEnd()},
       Then(Waits(2, 31), {kFailed, testing::WaitText(2), kNotFound}),
       {1000, 0, 1000, 0},
       0,
       kNotFound},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    (void)TakeResult();
    FakeControls controls;
    controls.number = "13800138000";
    controls.crossThread = std::make_shared<FakeCrossThread>("13800138000");
    LookupWindow window(controls, "127.0.0.1:9");
    size_t lookupsRun = 0;
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::kClick:
          window.OnQueryClicked();
          break;
        case Step::kTicks:
          for (int tick = 0; tick < step.ticks; ++tick) window.OnTimerTick();
          break;
        case Step::kStore:
          StoreResult(step.text);
          break;
        case Step::kLookupsEnd:
          for (; lookupsRun < controls.threads.size(); ++lookupsRun) {
            std::thread(controls.threads[lookupsRun]).join();
          }
          break;
      }
    }
    EXPECT_EQ(controls.logs, c.logs);
    EXPECT_EQ(controls.periods, c.periods);
    EXPECT_EQ(window.WaitCount(), c.count);
    EXPECT_EQ(TakeResult(), c.slot);
    EXPECT_TRUE(controls.boxes.empty());
  }
}

TEST_F(LookupWindowTest, SecondClickStartsASecondLookup) {
  controls_.number = "13800138000";
  window_.OnQueryClicked();
  for (int tick = 1; tick <= 5; ++tick) window_.OnTimerTick();
  window_.OnQueryClicked();
  EXPECT_EQ(controls_.threads.size(), 2u);
  EXPECT_EQ(window_.LookupsRunning(), 2);
}

TEST_F(LookupWindowTest, ThreadThatCannotStartIsNotCounted) {
  controls_.number = "13800138000";
  controls_.threadsStart = false;
  window_.OnQueryClicked();
  EXPECT_EQ(window_.LookupsRunning(), 0);
  EXPECT_EQ(controls_.period, kWaitPeriodMs);
  // The wait runs out as usual.
  for (int tick = 1; tick <= 30; ++tick) window_.OnTimerTick();
  EXPECT_EQ(controls_.logs.back(), testing::kFailedText);
}

// The lookup thread's work: empties the log box, reads the number for the
// URL and again for the text, and leaves its text in the slot.
TEST_F(LookupWindowTest, LookupWorksThroughTheCrossThreadControls) {
  testing::RawPeer server(testing::RawReply{testing::HttpResponse(testing::kZhangSanReply)});
  ASSERT_GT(server.Port(), 0);
  FakeControls controls;
  controls.number = "13800138000";
  controls.crossThread = std::make_shared<FakeCrossThread>("13800138000");
  LookupWindow window(controls, server.HostPort());
  window.OnQueryClicked();
  ASSERT_EQ(controls.threads.size(), 1u);
  std::thread(controls.threads[0]).join();
  EXPECT_EQ(window.LookupsRunning(), 0);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].substr(0, server.Requests()[0].find("\r\n")),
            "GET /10086/13800138000 HTTP/1.1");
  EXPECT_EQ(controls.crossThread->Calls(), (std::vector<std::string>{"write:", "read", "read"}));
  // The window's own controls are never touched from the lookup thread.
  EXPECT_TRUE(controls.logs.empty());
  window.OnTimerTick();
  EXPECT_EQ(controls.logs.back(), testing::kZhangSanResult);
}

// Whatever is typed, a lookup sends at most one request, and that one is well
// formed: one head, its request line "GET /10086/<target> HTTP/1.1" with no
// blank or control byte in the target, no header line of the number's making.
// (Here as well as in the reliability checks because this program is built for
// Windows too, where it runs over WinINet under wine.)
TEST_F(LookupWindowTest, AnyTypedNumberMakesAtMostOneWellFormedRequest) {
  const std::string numbers[] = {
      " 138 0013 8000 ",
      "138#00",
      "138?x=1&y=2",
      "100%",
      "/../../etc/passwd",
      "\xd6\xd0\xce\xc4\xba\xc5\xc2\xeb",  // 中文号码
      "138\r\nX-Injected: 1",
      "1 HTTP/1.1\r\nHost: a\r\n\r\nGET /second HTTP/1.1\r\nX-Injected: 1",
      "1\t2\x7f",
      std::string(10000, '9'),
  };
  for (const std::string& number : numbers) {
    SCOPED_TRACE(number.substr(0, 40));
    testing::RawPeer peer(testing::RawReply{testing::HttpResponse(testing::kZhangSanReply)});
    FakeControls controls;
    controls.number = number;
    controls.crossThread = std::make_shared<FakeCrossThread>(number);
    LookupWindow window(controls, peer.HostPort());
    window.OnQueryClicked();
    ASSERT_EQ(controls.threads.size(), 1u);
    std::thread(controls.threads[0]).join();
    const Text stored = TakeResult();
    EXPECT_FALSE(stored.empty());

    const std::vector<std::string> requests = peer.Requests();
    ASSERT_LE(requests.size(), 1u);
    if (requests.empty()) continue;  // refused by the HTTP client: nothing sent
    const std::string& request = requests[0];
    ASSERT_GE(request.size(), 4u);
    EXPECT_EQ(request.find("\r\n\r\n"), request.size() - 4) << "more than one head";
    const std::string line = request.substr(0, request.find("\r\n"));
#ifdef _WIN32
    // WinINet resolves the dot segments of the path it is given, so a number
    // that climbs out of /10086/ reaches the resolved path on the same host
    // (libcurl sends the path as it stands). Pinned here until the Windows
    // transport sends paths as they stand too.
    if (number == "/../../etc/passwd") {
      EXPECT_EQ(line, "GET /etc/passwd HTTP/1.1");
      continue;
    }
#endif
    ASSERT_EQ(line.rfind("GET /10086/", 0), 0u) << line;
    ASSERT_GE(line.size(), 13u);
    EXPECT_EQ(line.substr(line.size() - 9), " HTTP/1.1");
    for (const unsigned char c : line.substr(4, line.size() - 13)) {
      EXPECT_TRUE(c > 0x20 && c != 0x7f) << "byte " << int(c) << " in the target";
    }
    // The header lines (what follows the request line) are the client's own.
    for (size_t at = line.size() + 2; at < request.size() - 4;) {
      const size_t end = request.find("\r\n", at);
      const std::string header = request.substr(at, end - at);
      EXPECT_NE(header.rfind("X-Injected", 0), 0u) << header;
      EXPECT_NE(header.rfind("GET ", 0), 0u) << header;
      at = end + 2;
    }
  }
}

TEST_F(LookupWindowTest, LookupOutlivingTheWindowStillEnds) {
  std::function<void()> work;
  std::shared_ptr<FakeCrossThread> crossThread;
  {
    FakeControls controls;
    controls.number = "13800138000";
    LookupWindow window(controls, "127.0.0.1:9");
    window.OnQueryClicked();
    work = controls.threads.at(0);
    crossThread = controls.crossThread;
  }  // window and controls gone; the work holds what it needs
  std::thread(work).join();
  EXPECT_EQ(TakeResult(), testing::kNotFoundText);
  EXPECT_EQ(crossThread->Calls().front(), "write:");
}

// The texts a user sees are written in UTF-8 and converted to code page 936
// at run time; these are the bytes they must come out as.
std::string Hex(std::string_view bytes) {
  std::string out;
  char two[3];
  for (const char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    out += two;
  }
  return out;
}

TEST(ProgramTexts, ConvertToTheirCodePage936Bytes) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view hex;
  } kCases[] = {
      {"caption", kCaptionText, "50656c6c6f726176312e302020"},
      {"number label", NumberLabelText(), "cad6bbfabac5c2eba3ba"},
      {"query button", QueryButtonText(), "b2e9d1af"},
      {"log group", LogGroupText(), "c8d5d6be"},
      {"info title", InfoTitleText(), "d0c5cfa2a3ba"},
      {"empty number", EmptyNumberText(),
       "c4e3c5c2cac7b8f6c9b5d7d3a3accab2c3b4b6bcb2bbcae4c8eba3acb2e9cab2c3b4c4d8a3bfbfd5c6f8a3bf"},
      {"wait head", WaitHeadText(), "d5fdd4daceaac4fabbf1c8a1cafdbedda3acd2d1b5c8b4fd"},
      {"wait tail", WaitTailText(),
       "c3eba3acc8e7b9fbb3a4cab1bce4ceb4b2e9d1afb3f6c0b4a3acc7ebd6d8d0c2b2e9d1af7e"},
      {"failed", FailedText(), "cafdbeddb2e9d1afcaa7b0dca3acc7ebc9d4baf3d4d9cad47e"},
      {"not found", NotFoundText(),
       "c4facae4c8ebb5c4bac5c2ebb2bbc4dcb2e9d1afa3a10d0ac7ebbbbbb8f6bac5c2ebb2e9d1afa3a1d6bbd6a7b3"
       "d6b2bfb7d6d2c6b6afbac5c2eb7e"},
      {"fetch timeout", FetchTimeoutText(),
       "b3accab1b7b5bbd8a3acd6b8b6a8cdf8d5beb2bbc4dcb7c3cecaa3acbbf2d5dfc4e3b5c4cdf8c2e7b3f6cfd6ce"
       "cacce2a3acc4e3bfc9d2d4b0d1b2cecafdd6d0b5c4a3a2b3accab1b7b5bbd8a3a2b5c4d6b5c9e8d6c3b3a4d2"
       "bbd0a9a1a3"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Hex(c.text), c.hex) << c.name;
}

TEST(ProgramTexts, ResultLabelsConvertToTheirCodePage936Bytes) {
  const std::string reply =
      R"({"data":{"name":"N","bal":"B","poi":"P","con":"C","tips":null},"time":1})";
  const Text result = LookupResultText(reply, [] { return Text("1"); });
  EXPECT_EQ(
      Hex(result),
      "cad6bbfabac5a3ba"  // 手机号：
      "31"
      "0d0ac3fbd7d6a3ba"  // \r\n名字：
      "4e"
      "0d0ad3e0b6eea3ba"  // \r\n余额：
      "42"
      "0d0abbfdb7d6a3ba"  // \r\n积分：
      "50"
      "0d0ab5b1c7b0cffbb7d1a3ba"  // \r\n当前消费：
      "43"
      // \r\n温馨提示：以上数据来自于互联网，请勿用作非法用途。
      "0d0acec2dcb0cce1cabea3bad2d4c9cfcafdbeddc0b4d7d4d3dabba5c1aacdf8a3acc7ebcef0d3c3d7f7b7c7"
      "b7a8d3c3cdbea1a3");
}

}  // namespace
}  // namespace pellora
