// The one thing that differs between platforms in the request worker: how a
// prepared request travels. One implementation per HTTP client, chosen by the
// build: transport_curl.cpp (libcurl) or transport_wininet.cpp (WinINet).
// Reading and writing the exchange block, the header text, the agent and the
// cookie gathering stay in request_worker.cpp for every client.
#pragma once

#include <cstdint>
#include <string_view>

#include "values/value_types.h"

namespace pellora {

class WorkerStop;

namespace internal {

struct WorkerRequest {
  Text url;
  Text verb;        // "GET" or "POST"
  Text proxy;       // empty: direct
  Text headerText;  // as sent, defaults included
  Text agent;
  std::string_view postData;  // slot 5 of the block, which outlives the request
  Text cookies;               // the caller's cookie text (sent inside headerText)
  bool allowRedirect = true;
  std::int64_t limitMs = 60000;  // the fetch's time-out
};

struct Reply {
  bool failed = true;  // the request could not be made at all
  ByteString body;
  Text headers;  // the final reply's raw head, when headersKnown
  bool headersKnown = false;
};

// Makes the process-wide state of the HTTP client. Called on the fetch's
// thread before the first worker thread starts; later calls do nothing.
void PrepareTransport();

// Performs the request. Each reply head and body is held to ReplyBound(); a
// reply beyond it fails whole. Once `stop` is raised the transfer ends soon
// and nothing is stored in the cookie store any more.
[[nodiscard]] Reply Perform(const WorkerRequest& request, WorkerStop* stop);

// For tests only: empties the process-wide cookie store.
void ClearCookieStoreForTesting();

}  // namespace internal
}  // namespace pellora
