#include "web/http_fetch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "codepage/codepage.h"
#include "values/detached_thread.h"
#include "values/memory_stream.h"
#include "values/text_ops.h"
#include "web/exchange_block.h"
#include "web/internal/event_pump.h"
#include "web/internal/fetch_limit.h"
#include "web/internal/transport.h"
#include "web/request_worker.h"
#include "web/url.h"

namespace pellora {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPumpInterval = std::chrono::milliseconds(10);

// What a fetch and its worker share. The worker thread owns a reference, so
// the state outlives a fetch that gave up. The stream is closed by whichever
// side finishes last: the fetch when the worker has finished (or never
// started), otherwise the worker once it sees `abandoned`. The worker sets
// `finished` after its last use of the stream, so from then on the fetch may
// read the reply.
struct FetchState {
  explicit FetchState(StreamHandle s) : stream(s) {}

  const StreamHandle stream;
  std::int64_t limitMs = 0;
  WorkerStop stop;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
};

void RunWorker(const std::shared_ptr<FetchState>& state) {
  RequestWorker(state->stream, &state->stop, state->limitMs);
  bool closeHere = false;
  {
    std::lock_guard lock(state->mutex);
    state->finished = true;
    closeHere = state->abandoned;
  }
  if (closeHere) CloseStream(state->stream);
  state->done.notify_all();
}

// Waits until the worker finishes or the limit passes; true on time-out.
// The elapsed time is checked after every wake-up, so a worker that ends
// right at the limit still counts as timed out.
bool WaitForWorker(FetchState& state, Clock::time_point start, std::int64_t limitMs) {
  const Clock::time_point deadline = start + std::chrono::milliseconds(limitMs);
  for (;;) {
    const std::function<void()> pump = internal::ThreadEventPump();
    bool finished = false;
    {
      std::unique_lock lock(state.mutex);
      Clock::time_point until = deadline;
      if (pump) until = std::min(deadline, Clock::now() + kPumpInterval);
      state.done.wait_until(lock, until, [&state] { return state.finished; });
      finished = state.finished;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const bool timedOut = internal::LimitReached(elapsed, limitMs);
    if (pump) pump();
    if (timedOut) return true;
    if (finished) return false;
  }
}

ByteString DecodeBody(ByteString body, int decoding) {
  switch (decoding) {
    case 1:
      return ToBytes(Utf8ToAnsi(ToText(body)));
    case 2:
      return ToBytes(Big5ToGbk(ToText(body)));
    default:
      return body;
  }
}

}  // namespace

const Text& FetchTimeoutText() {
  // Never destroyed: a fetch may still be returning while the process exits.
  static const Text* const text =
      new Text(Utf8ToAnsi(u8"超时返回，指定网站不能访问，或者你的网络出现问题，"
                          u8"你可以把参数中的＂超时返回＂的值设置长一些。"));
  return *text;
}

ByteString HttpFetch(std::string_view url, int method, std::string_view proxy,
                     std::string_view headers, std::string_view postData, std::string_view cookies,
                     std::optional<int> 超时返回, Text* replyHeaders, int decoding,
                     Text* replyCookies, std::optional<bool> allowRedirect) {
  if (TrimBoth(url).empty()) return {};
  const bool redirects = allowRedirect.value_or(true);
  const Text fullUrl = HasHttpScheme(url) ? Text(url) : ConcatText({"http://", url});

  const StreamHandle stream = OpenMemoryStream();
  if (!StreamWriteData(stream, MakeExchangeBlock(fullUrl, method, proxy, headers, postData, cookies,
                                                 redirects))) {
    CloseStream(stream);
    return {};
  }

  // The HTTP client's global state must exist before the first worker
  // thread runs.
  internal::PrepareTransport();
  const std::int64_t limitMs = internal::FetchLimitMs(超时返回);
  auto state = std::make_shared<FetchState>(stream);
  state->limitMs = limitMs;
  // With no worker the wait runs into the limit and the time-out text follows.
  const bool started = StartDetachedThread([state] { RunWorker(state); });
  const Clock::time_point start = Clock::now();

  if (WaitForWorker(*state, start, limitMs)) {
    bool leaveToWorker = false;
    {
      std::lock_guard lock(state->mutex);
      leaveToWorker = started && !state->finished;
      state->abandoned = leaveToWorker;
    }
    // Outside the fetch's lock: the stop may close the worker's handles.
    state->stop.Raise();
    if (!leaveToWorker) CloseStream(stream);
    return ToBytes(FetchTimeoutText());
  }

  ExchangeBlock reply(kExchangeSlotCount);
  StreamSeekToStart(stream);
  // The stream is closed right after, so the body's buffer is taken over
  // rather than copied out.
  const bool read = StreamTakeData(stream, reply);
  CloseStream(stream);
  if (!read) return {};
  if (replyHeaders != nullptr) *replyHeaders = ToText(reply[kSlotCookiesOrReplyHeaders]);
  if (replyCookies != nullptr) *replyCookies = ToText(reply[kSlotVerbOrReplyCookies]);
  return DecodeBody(std::move(reply[kSlotUrlOrBody]), decoding);
}

}  // namespace pellora
