#include "web/request_worker.h"

#include <utility>

#include "values/text_ops.h"
#include "web/exchange_block.h"
#include "web/internal/redirect.h"
#include "web/internal/transport.h"
#include "web/request_text.h"

namespace pellora {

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

namespace {

constexpr int kUnknownHeadersBlanks = 2048;

bool Stopped(const WorkerStop* stop) { return stop != nullptr && stop->Raised(); }

// Performs `hop` and, while redirects may be followed, the hops its replies
// lead to, at most kMaxRedirects more; returns the reply to the last one. A
// reply that failed or did not arrive whole ends the chain. Without the
// cookie store, the last reply's cookies are stored all the same.
internal::HopReply PerformHops(internal::Hop hop, bool allowRedirect,
                               internal::Transport& transport, const WorkerStop* stop) {
  for (int redirects = 0;; ++redirects) {
    internal::HopReply reply = transport.Perform(hop);
    internal::Hop next;
    if (reply.failed || !reply.ended || !allowRedirect || redirects == internal::kMaxRedirects ||
        !internal::NextHop(hop, reply.status, reply.location, next)) {
      if (!reply.failed && !hop.cookieStore && !Stopped(stop)) transport.StoreLastReplyCookies();
      return reply;
    }
    hop = std::move(next);
  }
}

}  // namespace

void RequestWorker(StreamHandle stream, WorkerStop* stop, std::int64_t limitMs) {
  ExchangeBlock block(kExchangeSlotCount);
  if (!StreamSeekToStart(stream) || !StreamReadData(stream, block)) return;
  ResizeArray(block, kExchangeSlotCount);

  const Text url = ToText(block[kSlotUrlOrBody]);
  const Text verb = ToText(block[kSlotVerbOrReplyCookies]);
  const Text callerHeaders = ToText(block[kSlotHeaders]);
  const std::string_view postData = block[kSlotPostData];
  const Text cookies = ToText(block[kSlotCookiesOrReplyHeaders]);
  const bool allowRedirect = ToText(block[kSlotAllowRedirect]) == ToText(true);

  internal::HopReply reply;
  internal::Hop first;
  if (verb != "GET" && verb != "POST") {
    // Any other verb is never sent: no body, and no reply head to be had.
    reply.failed = false;
  } else if (internal::FirstHop(url, verb,
                                BuildHeaderText(callerHeaders, url, verb, postData, cookies),
                                postData, cookies, first)) {
    internal::Transport transport({RequestAgent(callerHeaders), ToText(block[kSlotProxy]), limitMs},
                                  stop);
    reply = PerformHops(std::move(first), allowRedirect, transport, stop);
  }

  if (reply.failed) {
    block[kSlotUrlOrBody].clear();
    block[kSlotVerbOrReplyCookies].clear();
    block[kSlotCookiesOrReplyHeaders].clear();
  } else {
    block[kSlotUrlOrBody] = std::move(reply.body);
    block[kSlotCookiesOrReplyHeaders] =
        reply.headKnown ? std::move(reply.head) : BlankText(kUnknownHeadersBlanks);
    block[kSlotVerbOrReplyCookies] = GatherSetCookies(block[kSlotCookiesOrReplyHeaders]);
  }
  // Moved, not copied: a large body keeps its buffer inside the stream.
  StreamSeekToStart(stream);
  StreamWriteData(stream, std::move(block));
}

}  // namespace pellora
