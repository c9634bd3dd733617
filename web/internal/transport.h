// The one thing that differs between platforms in the request worker: how
// one hop of a request travels. One implementation per HTTP client, chosen by
// the build: transport_curl.cpp (libcurl) or transport_wininet.cpp (WinINet).
// What a hop is made of (target, verb, header text, data, whether the cookie
// store takes part) and what follows from its reply (the next hop of a
// redirect, the end of the chain, which cookies are kept) is decided by the
// request worker (redirect.h) for every client alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "values/value_types.h"
#include "web/internal/scheme.h"

namespace pellora {

class WorkerStop;

namespace internal {

// What stays the same for every hop of one request.
struct ClientSettings {
  Text agent;
  Text proxy;                    // empty: direct; used for http:// hops only
  std::int64_t limitMs = 60000;  // the fetch's time-out
};

// One request as it goes over the wire. A redirect is never followed by the
// client itself: every hop is one of these.
struct Hop {
  RequestTarget target;   // where it goes; target.path is the request target
  Text url;               // the hop's absolute URL: the base of a relative
                          // Location and the scope of the cookies it sets
  bool post = false;      // POST, otherwise GET
  Text headerText;        // sent as it stands
  std::string_view data;  // sent as the body of a POST (none when empty);
                          // points into the exchange block, which outlives it
  // Stored cookies for the hop's URL are sent, and the cookies its reply sets
  // are stored, by the client itself. When false neither happens.
  bool cookieStore = true;
};

// The raw reply to one hop.
struct HopReply {
  // The request failed whole: no server answered (bad host, no connection,
  // TLS refused), or the head or body went beyond ReplyBound(), or memory
  // ran out. Nothing else below counts then.
  bool failed = true;
  // The reply arrived to its end: head and whole body, no error, no stop.
  bool ended = false;
  int status = 0;          // the status code; 0 when none arrived
  Text location;           // the Location header's value; empty when there is none
  Text head;               // "HTTP/1.1 200 OK\r\n", each line ending "\r\n", "\r\n"
  bool headKnown = false;  // false: a head cut off, or none at all
  ByteString body;         // every body byte that arrived
};

// One request's use of the HTTP client, from its first hop to its last.
// Lives on the worker's thread; only `stop` is touched from elsewhere.
class Transport {
 public:
  // Prepares the client for a request. Once `stop` is raised a hop in
  // progress ends soon and no cookie is stored any more.
  Transport(const ClientSettings& settings, WorkerStop* stop);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Performs one hop and returns its raw reply.
  [[nodiscard]] HopReply Perform(const Hop& hop);

  // Puts the cookies that the reply to the last hop set into the
  // process-wide store, for a hop made without the store (cookieStore false).
  void StoreLastReplyCookies();

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

// Makes the process-wide state of the HTTP client. Called on the fetch's
// thread before the first worker thread starts; later calls do nothing.
void PrepareTransport();

// For tests only: empties the process-wide cookie store.
void ClearCookieStoreForTesting();

}  // namespace internal
}  // namespace pellora
