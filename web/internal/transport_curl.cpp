// The libcurl transport: one easy handle per request that performs its hops,
// connections kept alive in a process-wide pool, cookies kept in the
// process-wide CookieStore.
#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/internal/cookie_store.h"
#include "web/internal/curl_support.h"
#include "web/internal/reply_bound.h"
#include "web/internal/transport.h"
#include "web/request_text.h"
#include "web/request_worker.h"

namespace pellora::internal {

namespace {

// A body is reserved up front from its announced length, up to this much; a
// server that announces more than it sends cannot make us reserve more.
constexpr curl_off_t kMaxReserve = curl_off_t{256} << 20;

struct Transfer {
  CURL* curl = nullptr;
  const WorkerStop* stop = nullptr;
  std::size_t bound = 0;  // most bytes of one head and of one body
  ByteString body;
  Text headers;
  bool statusSeen = false;
  bool headersDone = false;
  bool reserved = false;
  bool outOfMemory = false;
  bool tooLarge = false;  // a head or body went beyond the bound

  void Reset() {
    body.clear();
    headers.clear();
    statusSeen = headersDone = reserved = false;
  }
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!FitsReplyBound(t.body.size(), n, t.bound)) {
    t.tooLarge = true;
    return 0;
  }
  try {
    if (!t.reserved) {
      t.reserved = true;
      curl_off_t announced = -1;
      curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (announced > 0) {
        t.body.reserve(static_cast<size_t>(
            std::min({announced, kMaxReserve, static_cast<curl_off_t>(t.bound)})));
      }
    }
    t.body.append(data, n);
  } catch (const std::bad_alloc&) {
    t.outOfMemory = true;
    return 0;
  }
  return n;
}

// Every interim 1xx reply and the reply itself come through here; only the
// last head is kept, so it starts afresh at each status line. Lines after
// the empty line (trailers) are not part of it.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.substr(0, 5) == "HTTP/") {
    t.headers.clear();
    t.body.clear();
    t.statusSeen = true;
    t.headersDone = false;
    t.reserved = false;
  } else if (!t.statusSeen || t.headersDone) {
    return n;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  if (!FitsReplyBound(t.headers.size(), line.size() + 2, t.bound)) {
    t.tooLarge = true;
    return 0;
  }
  try {
    t.headers.append(line);
    t.headers.append("\r\n");
  } catch (const std::bad_alloc&) {
    t.outOfMemory = true;
    return 0;
  }
  if (line.empty()) t.headersDone = true;
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& t = *static_cast<const Transfer*>(user);
  return t.stop != nullptr && t.stop->Raised() ? 1 : 0;
}

// Errors that mean the request never reached a server that answered it.
bool IsConnectFailure(CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_FAILED_INIT:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_OUT_OF_MEMORY:
      return true;
    default:
      return false;
  }
}

// The header text split into lines (at CR, LF or both; empty lines dropped,
// since an empty line would end the request head). libcurl leaves out lines
// that have no ":" at all: they are no headers.
std::vector<std::string> HeaderLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", from), text.size());
    if (end > from) lines.emplace_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// libcurl reads "Name:" with no value as "do not send Name" and "Name;" as
// "send Name with an empty value"; it adds Accept, Expect, Content-Type and
// Proxy-Connection of its own unless the list names them. The header text is
// to be sent as it stands, so empty values are kept and libcurl's own
// additions are removed.
CurlSlist BuildHeaderList(std::string_view headerText, bool postWithData, bool& ok) {
  std::vector<std::string> lines = HeaderLines(headerText);
  const auto named = [&lines](std::string_view name) {
    return std::any_of(lines.begin(), lines.end(),
                       [name](const std::string& line) { return IsHeaderLine(line, name); });
  };
  std::vector<std::string> own;
  if (!named("Accept")) own.emplace_back("Accept:");
  if (!named("Expect")) own.emplace_back("Expect:");
  if (postWithData && !named("Content-Type")) own.emplace_back("Content-Type:");
  if (!named("Proxy-Connection")) own.emplace_back("Proxy-Connection:");
  CurlSlist list;
  ok = true;
  for (std::string& line : lines) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos &&
        line.find_first_not_of(" \t", colon + 1) == std::string::npos) {
      line.resize(colon);
      line += ';';
    }
    ok = ok && AppendLine(list, line);
  }
  for (const std::string& line : own) ok = ok && AppendLine(list, line);
  return list;
}

std::vector<std::string> HandleCookieLines(CURL* curl) {
  std::vector<std::string> lines;
  curl_slist* raw = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &raw) != CURLE_OK) return lines;
  const CurlSlist cookies(raw);
  for (const curl_slist* c = cookies.get(); c != nullptr; c = c->next) lines.emplace_back(c->data);
  return lines;
}

// The URL libcurl is told for a hop: the origin with the real path, so that
// cookies scoped to a path, or defaulting to the path, match it. The bytes of
// the request line still come from the request target. A path libcurl cannot
// read leaves the origin's "/".
std::string ClientUrl(const std::string& origin, const std::string& path) {
  std::string url = origin + path;
  const CurlUrl parts(curl_url());
  const bool ok =
      parts != nullptr && curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  return ok ? url : origin + "/";
}

// Idle connections the pool keeps at most; the oldest goes beyond that.
constexpr long kMaxIdleConnections = 16;

// True when the transfer just made ran on a connection from the pool.
bool RanOnReusedConnection(CURL* curl) {
  long connects = 0;
  return curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects == 0;
}

bool Stopped(const WorkerStop* stop) { return stop != nullptr && stop->Raised(); }

}  // namespace

// Every hop of a request on one easy handle, which keeps the cookies of the
// chain between hops.
struct Transport::Client {
  Client(const ClientSettings& settings, WorkerStop* stop);
  HopReply Perform(const Hop& hop);
  void StoreLastReplyCookies();

 private:
  void SetCommonOptions();
  void SetBodyOptions(const Hop& hop);
  void SetUrl(const Hop& hop);
  void LoadCookies(const Hop& hop);
  CURLcode PerformHop();
  [[nodiscard]] Text Location() const;

  const ClientSettings settings_;
  WorkerStop* const stop_;
  // The lease outlives the handle, which leaves the pool when cleaned up.
  PoolLease pool_;
  CurlEasy easy_;
  CURL* curl_ = nullptr;  // null when libcurl could not be set up
  Transfer t_;
  CurlSlist headers_;
  std::string caFile_;
  std::string url_;
  std::string requestTarget_;
  std::vector<std::string> loaded_;
  std::set<std::string, std::less<>> loadedHosts_;
};

Transport::Client::Client(const ClientSettings& settings, WorkerStop* stop)
    : settings_(settings), stop_(stop) {
  if (!EnsureCurlGlobalInit()) return;
  pool_ = LeaseConnectionPool();
  easy_.reset(curl_easy_init());
  curl_ = easy_.get();
  if (curl_ == nullptr) return;
  t_.curl = curl_;
  t_.stop = stop;
  t_.bound = ReplyBound();
  caFile_ = TrustedCaFile();
  SetCommonOptions();
}

void Transport::Client::SetCommonOptions() {
  CURL* const curl = curl_;
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Idle keep-alive connections and TLS sessions come from the process-wide
  // pool; libcurl gives a pooled connection to one transfer at a time, drops
  // one the peer has closed, and retries once on a fresh connection when a
  // reused one dies before any reply byte. A transfer that ends early (an
  // error, a stop) closes its connection instead of returning it.
  if (pool_.get() != nullptr) curl_easy_setopt(curl, CURLOPT_SHARE, pool_.get());
  curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t_);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t_);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t_);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, settings_.agent.c_str());
  // Every TLS session is verified, a resumed one too: libcurl resumes only
  // sessions made with the same CA bundle and verification settings.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
}

void Transport::Client::SetBodyOptions(const Hop& hop) {
  if (hop.post && !hop.data.empty()) {
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.data.size()));
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, hop.data.data());
  } else {
    // A POST without a body goes as a GET under another name: no
    // Content-Length or Content-Type line of libcurl's own.
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, hop.post ? "POST" : nullptr);
  }
}

void Transport::Client::SetUrl(const Hop& hop) {
  const RequestTarget& target = hop.target;
  const std::string portText = std::to_string(target.port);
  const std::string origin =
      (target.secure ? "https://" : "http://") + target.host + ":" + portText;
  url_ = ClientUrl(origin, target.path);
  requestTarget_ = target.path;
  const bool proxied = !target.secure && !settings_.proxy.empty();
  if (proxied) {
    // A proxy is asked for the absolute URL.
    requestTarget_ =
        "http://" + target.host + (target.port == 80 ? "" : ":" + portText) + requestTarget_;
  }
  curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl_, CURLOPT_REQUEST_TARGET, requestTarget_.c_str());
  curl_easy_setopt(curl_, CURLOPT_PROXY, proxied ? settings_.proxy.c_str() : "");
}

// The stored cookies for this hop's host, once per host of the chain; for a
// hop without the store, none at all, and none of earlier hops either.
void Transport::Client::LoadCookies(const Hop& hop) {
  if (!hop.cookieStore) {
    curl_easy_setopt(curl_, CURLOPT_COOKIELIST, "ALL");
    return;
  }
  if (!loadedHosts_.insert(hop.target.host).second) return;
  for (std::string& line : CookieStore::Instance().LinesFor(hop.target.host)) {
    curl_easy_setopt(curl_, CURLOPT_COOKIELIST, line.c_str());
    loaded_.push_back(std::move(line));
  }
}

// One hop. A server may close an idle pooled connection just as it is
// reused; libcurl then retries on a new connection, but it counts those
// retries per handle, not per request, and after five gives up with a send
// error. Every hop of a redirect chain runs on one handle, so a hop that
// fails that way on a pooled connection is retried here, once, on a new one:
// only if nothing of a reply has arrived and the fetch was not stopped.
CURLcode Transport::Client::PerformHop() {
  t_.Reset();
  CURLcode rc = curl_easy_perform(curl_);
  if (rc == CURLE_SEND_ERROR && !Stopped(stop_) && !t_.statusSeen && t_.body.empty() &&
      RanOnReusedConnection(curl_)) {
    curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 1L);
    t_.Reset();
    rc = curl_easy_perform(curl_);
    curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 0L);
  }
  return rc;
}

Text Transport::Client::Location() const {
  curl_header* header = nullptr;
  if (curl_easy_header(curl_, "Location", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return {};
  return Text(header->value);
}

HopReply Transport::Client::Perform(const Hop& hop) {
  HopReply reply;
  if (curl_ == nullptr) return reply;
  bool listOk = false;
  headers_ = BuildHeaderList(hop.headerText, hop.post && !hop.data.empty(), listOk);
  if (!listOk) return reply;
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_.get());
  SetBodyOptions(hop);
  SetUrl(hop);
  LoadCookies(hop);
  const CURLcode rc = PerformHop();
  // A reply beyond the bound is dropped whole, cookies included.
  if (t_.outOfMemory || t_.tooLarge || (rc != CURLE_OK && IsConnectFailure(rc))) return reply;
  if (hop.cookieStore && !Stopped(stop_)) {
    CookieStore::Instance().Merge(loaded_, HandleCookieLines(curl_));
  }
  reply.failed = false;
  reply.ended = rc == CURLE_OK;
  long status = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  reply.status = static_cast<int>(status);
  reply.location = Location();
  reply.body = std::move(t_.body);
  // A head cut off before its empty line (the peer closed, or it outgrew
  // what the client accepts) is no reply head: it counts as not to be had.
  reply.headKnown = t_.statusSeen && t_.headersDone;
  reply.head = std::move(t_.headers);
  return reply;
}

void Transport::Client::StoreLastReplyCookies() {
  // The handle was emptied before the hop, so it holds what the reply set.
  if (curl_ != nullptr) CookieStore::Instance().Merge({}, HandleCookieLines(curl_));
}

Transport::Transport(const ClientSettings& settings, WorkerStop* stop)
    : client_(std::make_unique<Client>(settings, stop)) {}

Transport::~Transport() = default;

HopReply Transport::Perform(const Hop& hop) { return client_->Perform(hop); }

void Transport::StoreLastReplyCookies() { client_->StoreLastReplyCookies(); }

void PrepareTransport() { EnsureCurlGlobalInit(); }

void ClearCookieStoreForTesting() { CookieStore::Instance().Clear(); }

}  // namespace pellora::internal
