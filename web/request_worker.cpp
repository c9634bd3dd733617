#include "web/request_worker.h"

#include <utility>

#include "values/text_ops.h"
#include "web/exchange_block.h"
#include "web/internal/transport.h"
#include "web/request_text.h"

namespace pellora {

namespace {

constexpr int kUnknownHeadersBlanks = 2048;

}  // namespace

void WorkerStop::Raise() {
  raised_.store(true, std::memory_order_release);
  std::lock_guard lock(mutex_);
  if (action_) std::exchange(action_, nullptr)();
}

void WorkerStop::SetAction(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  if (Raised()) {
    if (action) action();
    return;
  }
  action_ = std::move(action);
}

void WorkerStop::ClearAction() {
  // Raise runs the action under the lock, so taking it waits for a running
  // action to finish.
  std::lock_guard lock(mutex_);
  action_ = nullptr;
}

void RequestWorker(StreamHandle stream, WorkerStop* stop, std::int64_t limitMs) {
  ExchangeBlock block(kExchangeSlotCount);
  if (!StreamSeekToStart(stream) || !StreamReadData(stream, block)) return;
  ResizeArray(block, kExchangeSlotCount);

  internal::WorkerRequest rq;
  rq.url = ToText(block[kSlotUrlOrBody]);
  rq.verb = ToText(block[kSlotVerbOrReplyCookies]);
  rq.proxy = ToText(block[kSlotProxy]);
  const Text callerHeaders = ToText(block[kSlotHeaders]);
  rq.postData = block[kSlotPostData];
  rq.cookies = ToText(block[kSlotCookiesOrReplyHeaders]);
  rq.allowRedirect = ToText(block[kSlotAllowRedirect]) == ToText(true);
  rq.agent = RequestAgent(callerHeaders);
  rq.limitMs = limitMs;

  internal::Reply reply;
  if (rq.verb == "GET" || rq.verb == "POST") {
    rq.headerText = BuildHeaderText(callerHeaders, rq.url, rq.verb, rq.postData, rq.cookies);
    reply = internal::Perform(rq, stop);
  } else {
    // Any other verb is never sent: no body, and no reply head to be had.
    reply.failed = false;
  }

  if (reply.failed) {
    block[kSlotUrlOrBody].clear();
    block[kSlotVerbOrReplyCookies].clear();
    block[kSlotCookiesOrReplyHeaders].clear();
  } else {
    block[kSlotUrlOrBody] = std::move(reply.body);
    block[kSlotCookiesOrReplyHeaders] =
        reply.headersKnown ? std::move(reply.headers) : BlankText(kUnknownHeadersBlanks);
    block[kSlotVerbOrReplyCookies] = GatherSetCookies(block[kSlotCookiesOrReplyHeaders]);
  }
  // Moved, not copied: a large body keeps its buffer inside the stream.
  StreamSeekToStart(stream);
  StreamWriteData(stream, std::move(block));
}

}  // namespace pellora
