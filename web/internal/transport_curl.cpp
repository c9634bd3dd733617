// The libcurl transport: one easy handle per request, connections kept alive
// in a process-wide pool, redirects followed by hand so that every hop keeps
// the request's own rules, cookies kept in the process-wide CookieStore.
#include <algorithm>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "values/text_ops.h"
#include "web/internal/cookie_store.h"
#include "web/internal/curl_support.h"
#include "web/internal/reply_bound.h"
#include "web/internal/scheme.h"
#include "web/internal/transport.h"
#include "web/request_text.h"
#include "web/request_worker.h"
#include "web/url.h"

namespace pellora::internal {

namespace {

constexpr int kMaxRedirects = 10;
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

// Every response of a redirect chain and every interim 1xx reply comes
// through here; only the last head is kept, so it starts afresh at each
// status line. Lines after the empty line (trailers) are not part of it.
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

// A header line of that name, as libcurl matches names: the name in any case
// right before ":" (or ";", its form for an empty value).
bool IsHeader(std::string_view line, std::string_view name) {
  return line.size() > name.size() && StartsWithNoCase(line, name) &&
         (line[name.size()] == ':' || line[name.size()] == ';');
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(),
                     [name](const std::string& line) { return IsHeader(line, name); });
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
CurlSlist BuildHeaderList(std::string_view headerText, bool postWithData, bool dropBodyHeaders,
                          bool& ok) {
  std::vector<std::string> lines = HeaderLines(headerText);
  if (dropBodyHeaders) {
    std::erase_if(lines, [](const std::string& line) {
      return IsHeader(line, "Content-Type") || IsHeader(line, "Content-Length");
    });
  }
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
  if (!HasHeader(lines, "Accept")) ok = ok && AppendLine(list, "Accept:");
  if (!HasHeader(lines, "Expect")) ok = ok && AppendLine(list, "Expect:");
  if (postWithData && !dropBodyHeaders && !HasHeader(lines, "Content-Type")) {
    ok = ok && AppendLine(list, "Content-Type:");
  }
  if (!HasHeader(lines, "Proxy-Connection")) ok = ok && AppendLine(list, "Proxy-Connection:");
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

// The scheme and host of an absolute http or https URL as libcurl reads it;
// false for any other URL.
bool SplitRedirect(const char* url, bool& secure, std::string& host) {
  CurlUrl parts(curl_url());
  if (parts == nullptr || curl_url_set(parts.get(), CURLUPART_URL, url, 0) != CURLUE_OK) {
    return false;
  }
  const CurlString scheme = UrlPart(parts, CURLUPART_SCHEME);
  const CurlString name = UrlPart(parts, CURLUPART_HOST);
  if (scheme == nullptr || name == nullptr) return false;
  // Only http and https are followed; any other target ends the chain.
  const std::string_view s = scheme.get();
  const bool http = s.size() == 4 && StartsWithNoCase(s, "http");
  const bool https = s.size() == 5 && StartsWithNoCase(s, "https");
  secure = https;
  host = ToLower(name.get());
  return http || https;
}

// The URL libcurl is told for the first request: the origin with the real
// path, so that a relative Location resolves against the page asked for and
// cookies scoped to a path, or defaulting to the path, match it. The bytes
// of the request line still come from the request target. A path libcurl
// cannot read leaves the origin's "/".
std::string ClientUrl(const std::string& origin, const std::string& path) {
  std::string url = origin + path;
  const CurlUrl parts(curl_url());
  const bool ok =
      parts != nullptr && curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  return ok ? url : origin + "/";
}

bool IsFollowedRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Idle connections the pool keeps at most; the oldest goes beyond that.
constexpr long kMaxIdleConnections = 16;

// One request with its redirect hops on one easy handle.
class Exchange {
 public:
  Exchange(const WorkerRequest& rq, WorkerStop* stop, CURL* curl)
      : rq_(rq), curl_(curl), post_(rq.verb == "POST"), noCookies_(!TrimBoth(rq.cookies).empty()) {
    t_.curl = curl;
    t_.stop = stop;
    t_.bound = ReplyBound();
  }

  bool Configure(const RequestTarget& target, CURLSH* pool);
  CURLcode Run();
  Reply Finish(CURLcode rc, const WorkerStop* stop);

 private:
  void SetCommonOptions(CURLSH* pool);
  void SetBodyOptions();
  void SetStartUrl(const RequestTarget& target);
  void LoadCookies();
  CURLcode PerformHop();
  bool FollowRedirect();

  const WorkerRequest& rq_;
  CURL* const curl_;
  Transfer t_;
  bool post_;
  const bool noCookies_;
  CurlSlist headers_;
  std::string caFile_;
  std::string firstUrl_;
  std::string requestTarget_;
  std::string nextUrl_;
  bool hopSecure_ = false;
  std::string hopHost_;
  std::vector<std::string> loaded_;
  std::set<std::string, std::less<>> loadedHosts_;
};

bool Exchange::Configure(const RequestTarget& target, CURLSH* pool) {
  bool listOk = false;
  headers_ = BuildHeaderList(rq_.headerText, post_ && !rq_.postData.empty(), false, listOk);
  if (!listOk) return false;
  caFile_ = TrustedCaFile();
  SetCommonOptions(pool);
  SetBodyOptions();
  SetStartUrl(target);
  hopSecure_ = target.secure;
  hopHost_ = target.host;
  return true;
}

void Exchange::SetCommonOptions(CURLSH* pool) {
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
  if (pool != nullptr) curl_easy_setopt(curl, CURLOPT_SHARE, pool);
  curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t_);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t_);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t_);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, rq_.agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers_.get());
  // Every TLS session is verified, a resumed one too: libcurl resumes only
  // sessions made with the same CA bundle and verification settings.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
}

void Exchange::SetBodyOptions() {
  if (post_ && !rq_.postData.empty()) {
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(rq_.postData.size()));
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, rq_.postData.data());
  } else if (post_) {
    // No body: no Content-Length or Content-Type line of libcurl's own.
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, "POST");
  } else {
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  }
}

void Exchange::SetStartUrl(const RequestTarget& target) {
  const std::string portText = std::to_string(target.port);
  const std::string origin =
      (target.secure ? "https://" : "http://") + target.host + ":" + portText;
  firstUrl_ = ClientUrl(origin, target.path);
  requestTarget_ = target.path;
  if (!target.secure && !rq_.proxy.empty()) {
    // A proxy is asked for the absolute URL.
    requestTarget_ =
        "http://" + target.host + (target.port == 80 ? "" : ":" + portText) + requestTarget_;
  }
  curl_easy_setopt(curl_, CURLOPT_URL, firstUrl_.c_str());
  curl_easy_setopt(curl_, CURLOPT_REQUEST_TARGET, requestTarget_.c_str());
}

// The stored cookies for this hop's host, once per host of the chain; with a
// cookie text of the caller's own, none at all.
void Exchange::LoadCookies() {
  if (noCookies_) {
    curl_easy_setopt(curl_, CURLOPT_COOKIELIST, "ALL");
    return;
  }
  if (!loadedHosts_.insert(hopHost_).second) return;
  for (std::string& line : CookieStore::Instance().LinesFor(hopHost_)) {
    curl_easy_setopt(curl_, CURLOPT_COOKIELIST, line.c_str());
    loaded_.push_back(std::move(line));
  }
}

// Points the handle at the Location of a followed redirect; false when the
// reply is not one to follow.
bool Exchange::FollowRedirect() {
  long code = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
  char* location = nullptr;
  curl_easy_getinfo(curl_, CURLINFO_REDIRECT_URL, &location);
  if (!IsFollowedRedirect(code) || location == nullptr) return false;
  nextUrl_ = location;
  if (!SplitRedirect(nextUrl_.c_str(), hopSecure_, hopHost_)) return false;
  if (post_ && code != 307 && code != 308) {
    // As browsers do: the request after a 301, 302 or 303 is a GET without
    // the body and without the lines that describe it.
    post_ = false;
    bool listOk = false;
    CurlSlist withoutBody = BuildHeaderList(rq_.headerText, false, true, listOk);
    if (!listOk) return false;
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, withoutBody.get());
    headers_ = std::move(withoutBody);
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl_, CURLOPT_URL, nextUrl_.c_str());
  curl_easy_setopt(curl_, CURLOPT_REQUEST_TARGET, nullptr);
  return true;
}

// True when the transfer just made ran on a connection from the pool.
bool RanOnReusedConnection(CURL* curl) {
  long connects = 0;
  return curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects == 0;
}

// One request. A server may close an idle pooled connection just as it is
// reused; libcurl then retries on a new connection, but it counts those
// retries per handle, not per request, and after five gives up with a send
// error. Every hop of a redirect chain runs on one handle, so a hop that
// fails that way on a pooled connection is retried here, once, on a new one:
// only if nothing of a reply has arrived and the fetch was not stopped.
CURLcode Exchange::PerformHop() {
  t_.Reset();
  CURLcode rc = curl_easy_perform(curl_);
  const bool stopped = t_.stop != nullptr && t_.stop->Raised();
  if (rc == CURLE_SEND_ERROR && !stopped && !t_.statusSeen && t_.body.empty() &&
      RanOnReusedConnection(curl_)) {
    curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 1L);
    t_.Reset();
    rc = curl_easy_perform(curl_);
    curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 0L);
  }
  return rc;
}

CURLcode Exchange::Run() {
  for (int hop = 0;; ++hop) {
    curl_easy_setopt(curl_, CURLOPT_PROXY,
                     !hopSecure_ && !rq_.proxy.empty() ? rq_.proxy.c_str() : "");
    LoadCookies();
    const CURLcode rc = PerformHop();
    if (rc != CURLE_OK || !rq_.allowRedirect || hop >= kMaxRedirects || !FollowRedirect()) {
      return rc;
    }
  }
}

Reply Exchange::Finish(CURLcode rc, const WorkerStop* stop) {
  Reply reply;
  // A reply beyond the bound is dropped whole, cookies included.
  if (t_.outOfMemory || t_.tooLarge || (rc != CURLE_OK && IsConnectFailure(rc))) return reply;
  const bool abandoned = stop != nullptr && stop->Raised();
  if (!abandoned) {
    CookieStore::Instance().Merge(noCookies_ ? std::vector<std::string>{} : loaded_,
                                  HandleCookieLines(curl_));
  }
  reply.failed = false;
  reply.body = std::move(t_.body);
  // A head cut off before its empty line (the peer closed, or it outgrew
  // what the client accepts) is no reply head: it counts as not to be had.
  reply.headersKnown = t_.statusSeen && t_.headersDone;
  reply.headers = std::move(t_.headers);
  return reply;
}

}  // namespace

void PrepareTransport() { EnsureCurlGlobalInit(); }

void ClearCookieStoreForTesting() { CookieStore::Instance().Clear(); }

Reply Perform(const WorkerRequest& rq, WorkerStop* stop) {
  if (!EnsureCurlGlobalInit()) return {};
  RequestTarget target;
  if (!SplitTarget(rq.url, target)) return {};
  // The lease outlives the handle, which leaves the pool when cleaned up.
  const PoolLease pool = LeaseConnectionPool();
  const CurlEasy easy(curl_easy_init());
  if (!easy) return {};
  Exchange exchange(rq, stop, easy.get());
  if (!exchange.Configure(target, pool.get())) return {};
  const CURLcode rc = exchange.Run();
  return exchange.Finish(rc, stop);
}

}  // namespace pellora::internal
