// The request worker: performs the one HTTP request described by an exchange
// block (see exchange_block.h) with the platform's HTTP client (libcurl, or
// WinINet on Windows) and writes the reply back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "values/memory_stream.h"

namespace pellora {

// Tells a running worker, from another thread, to stop. Raise() sets the flag
// and runs the action the worker's HTTP client registered (such as closing
// its handles so that a blocking call returns). Safe from any thread.
class WorkerStop {
 public:
  // Sets the flag, then runs the registered action, if any, once.
  void Raise();
  [[nodiscard]] bool Raised() const { return raised_.load(std::memory_order_acquire); }
  // Registers the action that Raise runs; runs it at once when already raised.
  void SetAction(std::function<void()> action);
  // Removes the action; once this returns it neither runs nor will.
  void ClearAction();

 private:
  std::atomic<bool> raised_{false};
  std::mutex mutex_;
  std::function<void()> action_;
};

// Reads the seven-slot block from the start of `stream`, performs the request
// and writes the block back at the start of the stream: slot 1 the body,
// slot 6 the raw headers of the final reply ("HTTP/1.1 200 OK\r\n", each
// header line ending in "\r\n", then "\r\n"; 2048 blanks when no reply head
// arrived), slot 2 the gathered cookie pairs. When the request cannot be
// made at all (bad host or port, no connection, TLS verification failed)
// slots 1, 2 and 6 come back empty. A block that cannot be read ends the
// worker without writing.
//
// Secure exactly when the URL begins with "https://" (any case), on the port
// written after the host or 443; otherwise on UrlPort. The request line and
// the default Referer carry the URL with its blanks, control bytes, bytes of
// 0x80 and above and backslashes percent-encoded (EncodeUnsafeUrlBytes), so
// a typed number goes out as the same bytes with every HTTP client and on
// every ANSI code page. The proxy serves http:// requests only. Redirects are
// followed (at most 10) when slot 7 is "真": 301, 302, 303, 307 and 308 to
// http or https (web/internal/redirect.h). A cookie text that is not blank turns the
// process-wide cookie store off for this request: nothing is loaded from it,
// and only the final reply's cookies are stored into it.
//
// When `stop` is raised the transfer is abandoned within about a second; the
// reply written then is of no use to anybody but keeps the protocol.
// `limitMs` is the fetch's time-out: an HTTP client whose blocking calls
// cannot always be cut short (WinINet) bounds each of them by it.
void RequestWorker(StreamHandle stream, WorkerStop* stop = nullptr, std::int64_t limitMs = 60000);

}  // namespace pellora
