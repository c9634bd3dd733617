// The WinINet transport: one Internet handle per fetch and a connection and
// request per hop, synchronous calls, cookies kept by WinINet in the system's
// process-wide cookie store. Redirects are followed here rather than by
// WinINet, so that every hop keeps the same rules as on other platforms: at
// most 10, only to http and https, a POST repeated with its body after 307
// and 308 and turned into a GET without it after 301, 302 and 303.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "values/text_ops.h"
#include "web/internal/reply_bound.h"
#include "web/internal/scheme.h"
#include "web/internal/transport.h"
#include "web/request_text.h"
#include "web/request_worker.h"

namespace pellora::internal {

namespace {

constexpr DWORD kReadChunk = 16384;
constexpr DWORD kFirstHeadBuffer = 2048;
constexpr int kMaxRedirects = 10;

// The three handles of one request, closed in reverse order of opening,
// either by the worker when it is done or by a stop from the fetch's thread.
// Closing a handle is WinINet's way to make a blocking call on it return;
// once closed, the worker gets no handle from here any more.
class Session {
 public:
  enum Slot { kInternet, kConnection, kRequest };

  // Keeps a freshly opened handle. False when it is null or a stop came
  // first (the handle is then closed at once).
  bool Adopt(Slot slot, HINTERNET handle) {
    std::lock_guard lock(mutex_);
    if (handle != nullptr && closed_) {
      InternetCloseHandle(handle);
      return false;
    }
    handles_[slot] = handle;
    return handle != nullptr;
  }

  // The handle, or null once the session is closed.
  [[nodiscard]] HINTERNET Get(Slot slot) {
    std::lock_guard lock(mutex_);
    return closed_ ? nullptr : handles_[slot];
  }

  // Closes one handle (a hop's request or connection) ahead of the rest.
  void Close(Slot slot) {
    std::lock_guard lock(mutex_);
    if (handles_[slot] != nullptr) InternetCloseHandle(handles_[slot]);
    handles_[slot] = nullptr;
  }

  // Hands out no handle any more, but leaves closing them to CloseAll on
  // the worker's own thread.
  void Abandon() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

  void CloseAll() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (HINTERNET& handle : {std::ref(handles_[kRequest]), std::ref(handles_[kConnection]),
                              std::ref(handles_[kInternet])}) {
      if (handle != nullptr) InternetCloseHandle(handle);
      handle = nullptr;
    }
  }

 private:
  std::mutex mutex_;
  HINTERNET handles_[3] = {nullptr, nullptr, nullptr};
  bool closed_ = false;
};

// True under wine. Its WinINet frees the connection of a request whose
// handle another thread closes while a call on it is still receiving, and
// that call then reads through the freed connection and crashes the process;
// nor does the closing cut the receive short there.
bool UnderWine() {
  static const bool wine = [] {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

// Registers the session's closing with the stop for as long as it lives.
// Under wine the stop only abandons the session: the worker's blocking call
// ends at its own time-out (see SetTimeOuts) and the worker closes the
// handles itself.
class StopLink {
 public:
  StopLink(WorkerStop* stop, Session& session) : stop_(stop) {
    if (stop_ == nullptr) return;
    if (UnderWine()) {
      stop_->SetAction([&session] { session.Abandon(); });
    } else {
      stop_->SetAction([&session] { session.CloseAll(); });
    }
  }
  ~StopLink() {
    if (stop_ != nullptr) stop_->ClearAction();
  }
  StopLink(const StopLink&) = delete;
  StopLink& operator=(const StopLink&) = delete;

 private:
  WorkerStop* stop_;
};

bool Stopped(const WorkerStop* stop) { return stop != nullptr && stop->Raised(); }

// Each blocking call is bounded by the fetch's limit plus a grace, so a
// worker that was given up on and whose call a closed handle does not cut
// short still ends. The grace keeps the fetch's own time-out first: the
// worker may start its calls before the fetch starts its clock, and a call
// failing at the limit would otherwise end the fetch as a failure (an empty
// body) instead of with the time-out text.
constexpr std::int64_t kTimeOutGraceMs = 1000;

void SetTimeOuts(HINTERNET internet, std::int64_t limitMs) {
  // 0 means "no time-out" to WinINet, so the value is never below 1.
  const DWORD ms = static_cast<DWORD>(std::clamp<std::int64_t>(
      std::max<std::int64_t>(limitMs, 0) + kTimeOutGraceMs, 1, std::numeric_limits<LONG>::max()));
  for (const DWORD option : {static_cast<DWORD>(INTERNET_OPTION_CONNECT_TIMEOUT),
                             static_cast<DWORD>(INTERNET_OPTION_SEND_TIMEOUT),
                             static_cast<DWORD>(INTERNET_OPTION_RECEIVE_TIMEOUT)}) {
    DWORD value = ms;
    InternetSetOptionA(internet, option, &value, sizeof value);
  }
}

// Errors that mean the request never reached a server that answered it.
bool IsConnectFailure(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
    case ERROR_INTERNET_CANNOT_CONNECT:
    case ERROR_INTERNET_INVALID_URL:
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
    case ERROR_INTERNET_PROXY_SERVER_UNREACHABLE:
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
    case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
    case ERROR_NOT_ENOUGH_MEMORY:
      return true;
    default:
      return false;
  }
}

DWORD RequestFlags(const WorkerRequest& rq, bool secure) {
  // WinINet neither sends nor stores cookies itself: it would store a
  // reply's cookies as its head arrives, before the reply has met the bound.
  // The store's cookies are sent, and a reply's stored, by Perform.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE | INTERNET_FLAG_NO_COOKIES;
  if (!rq.allowRedirect) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  // A secure request keeps the settings above; certificate checks stay on.
  flags |= secure ? INTERNET_FLAG_SECURE : INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
  return flags;
}

enum class ReadResult { kDone, kTooLarge, kOutOfMemory };

ReadResult ReadBody(Session& session, const WorkerStop* stop, std::size_t bound, ByteString& body) {
  std::vector<char> buffer(kReadChunk);
  while (!Stopped(stop)) {
    const HINTERNET request = session.Get(Session::kRequest);
    DWORD count = 0;
    if (request == nullptr || !InternetReadFile(request, buffer.data(), kReadChunk, &count) ||
        count == 0) {
      break;
    }
    if (!FitsReplyBound(body.size(), count, bound)) return ReadResult::kTooLarge;
    try {
      body.append(buffer.data(), count);
    } catch (const std::bad_alloc&) {
      return ReadResult::kOutOfMemory;
    }
  }
  return ReadResult::kDone;
}

// A text that HttpQueryInfoA gives (the raw head, a header's value), grown
// to whatever size WinINet asks for. False when there is none to be had, or
// it is larger than `bound` (`tooLarge` then set).
bool QueryText(Session& session, DWORD info, std::size_t bound, Text& text, bool& tooLarge) {
  std::string buffer(kFirstHeadBuffer, '\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const HINTERNET request = session.Get(Session::kRequest);
    if (request == nullptr) return false;
    DWORD length = static_cast<DWORD>(buffer.size());
    if (HttpQueryInfoA(request, info, buffer.data(), &length, nullptr)) {
      text = ToText(std::string_view(buffer.data(), std::min<std::size_t>(length, buffer.size())));
      return true;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= buffer.size()) return false;
    if (length > bound) {
      tooLarge = true;
      return false;
    }
    try {
      buffer.assign(length, '\0');
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  return false;
}

// A head that ends before its empty line, or holds no status line, is no
// reply head: it counts as not to be had.
bool IsWholeHead(std::string_view head) {
  return head.substr(0, 5) == "HTTP/" && head.size() >= 4 &&
         head.substr(head.size() - 4) == "\r\n\r\n";
}

bool IsFollowedRedirect(DWORD code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// The header text without its Content-Type and Content-Length lines, for the
// GET that follows a POST after 301, 302 and 303.
Text WithoutBodyLines(std::string_view text) {
  Text out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find("\r\n", from);
    end = end == std::string_view::npos ? text.size() : end + 2;
    const std::string_view line = text.substr(from, end - from);
    const auto named = [line](std::string_view name) {
      return line.size() > name.size() && line[name.size()] == ':' &&
             CompareText(line.substr(0, name.size()), name, false) == 0;
    };
    if (!named("Content-Type") && !named("Content-Length")) out += line;
    from = end;
  }
  return out;
}

bool HasHttpOnly(std::string_view data) {
  std::size_t from = 0;
  while (from <= data.size()) {
    std::size_t end = data.find(';', from);
    if (end == std::string_view::npos) end = data.size();
    if (CompareText(TrimBoth(data.substr(from, end - from)), "HttpOnly", false) == 0) return true;
    from = end + 1;
  }
  return false;
}

std::string WithoutQuery(const std::string& url) {
  return url.substr(0, std::min(url.find_first_of("?#"), url.size()));
}

// The store's cookies for `url` as a Cookie line's value; "" when none.
std::string StoredCookies(const std::string& url) {
  DWORD size = 0;
  if (!InternetGetCookieExA(url.c_str(), nullptr, nullptr, &size, INTERNET_COOKIE_HTTPONLY,
                            nullptr) ||
      size == 0) {
    return {};
  }
  std::string cookies(size, '\0');
  if (!InternetGetCookieExA(url.c_str(), nullptr, cookies.data(), &size, INTERNET_COOKIE_HTTPONLY,
                            nullptr)) {
    return {};
  }
  cookies.resize(std::min<std::size_t>(std::strlen(cookies.c_str()), size));
  return cookies;
}

// Stores the cookies of a reply head for the URL it came from.
void StoreCookies(const std::string& url, std::string_view head) {
  for (const ReplyCookie& cookie : ReplySetCookies(head)) {
    // WinINet refuses an HttpOnly cookie unless told that the caller may
    // set one.
    const DWORD flags = HasHttpOnly(cookie.data) ? INTERNET_COOKIE_HTTPONLY : 0;
    InternetSetCookieExA(url.c_str(), cookie.name.c_str(), cookie.data.c_str(), flags, 0);
  }
}

}  // namespace

void PrepareTransport() {}

void ClearCookieStoreForTesting() {
  // Ends the session for the whole process: every cookie without an expiry
  // date is dropped.
  InternetSetOptionA(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0);
}

Reply Perform(const WorkerRequest& rq, WorkerStop* stop) {
  Reply reply;
  RequestTarget target;
  if (!SplitTarget(rq.url, target)) return reply;

  Session session;
  const StopLink link(stop, session);
  struct Closer {
    Session& session;
    ~Closer() { session.CloseAll(); }
  } closer{session};

  const bool proxied = !rq.proxy.empty();
  const std::string proxyList = "http=" + rq.proxy;
  if (!session.Adopt(Session::kInternet,
                     InternetOpenA(rq.agent.c_str(),
                                   proxied ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT,
                                   proxied ? proxyList.c_str() : nullptr, nullptr, 0))) {
    return reply;
  }
  SetTimeOuts(session.Get(Session::kInternet), rq.limitMs);

  const std::size_t bound = ReplyBound();
  bool post = rq.verb == "POST";
  Text headerText = rq.headerText;
  std::string url = (target.secure ? "https://" : "http://") + target.host + ":" +
                    std::to_string(target.port) + target.path;
  WorkerRequest hopRules = rq;
  hopRules.allowRedirect = false;  // WinINet is never to follow on its own
  for (int hop = 0;; ++hop) {
    session.Close(Session::kRequest);
    session.Close(Session::kConnection);
    if (!session.Adopt(Session::kConnection,
                       InternetConnectA(session.Get(Session::kInternet), target.host.c_str(),
                                        static_cast<INTERNET_PORT>(target.port), nullptr, nullptr,
                                        INTERNET_SERVICE_HTTP, 0, 0)) ||
        !session.Adopt(Session::kRequest,
                       HttpOpenRequestA(session.Get(Session::kConnection), post ? "POST" : "GET",
                                        target.path.c_str(), "HTTP/1.1", nullptr, nullptr,
                                        RequestFlags(hopRules, target.secure), 0))) {
      return reply;
    }
    const HINTERNET request = session.Get(Session::kRequest);
    if (request == nullptr) return reply;
    SetTimeOuts(request, rq.limitMs);
    const bool withData = post && !rq.postData.empty();
    // Without a cookie text of the caller's, the store's cookies for this
    // hop, as WinINet would add them.
    std::string hopHeaders = headerText;
    if (rq.cookies.empty()) {
      // InternetGetCookieEx matches cookie paths against the URL's folder
      // (what precedes its last "/"), a request against its whole path: the
      // "/" makes the whole path the folder.
      const std::string stored = StoredCookies(WithoutQuery(url) + "/");
      if (!stored.empty()) hopHeaders += "Cookie: " + stored + "\r\n";
    }
    const BOOL sent =
        HttpSendRequestA(request, hopHeaders.c_str(), static_cast<DWORD>(hopHeaders.size()),
                         withData ? const_cast<char*>(rq.postData.data()) : nullptr,
                         withData ? static_cast<DWORD>(rq.postData.size()) : 0);
    if (!sent && IsConnectFailure(GetLastError())) return reply;
    if (!sent || !rq.allowRedirect || hop >= kMaxRedirects || Stopped(stop)) break;

    DWORD code = 0;
    DWORD size = sizeof code;
    if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size,
                        nullptr) ||
        !IsFollowedRedirect(code)) {
      break;
    }
    Text location;
    bool tooLarge = false;
    if (!QueryText(session, HTTP_QUERY_LOCATION, bound, location, tooLarge)) {
      if (tooLarge) return Reply{};
      break;
    }
    const std::string next = ResolveLocation(url, location);
    RequestTarget nextTarget;
    if (next.empty() || !SplitTarget(next, nextTarget)) break;
    // The cookies of a hop that is followed, as WinINet would have stored
    // them unless the caller's cookie text switched its store off.
    if (TrimBoth(rq.cookies).empty()) {
      Text hopHead;
      if (QueryText(session, HTTP_QUERY_RAW_HEADERS_CRLF, bound, hopHead, tooLarge) &&
          IsWholeHead(hopHead)) {
        StoreCookies(WithoutQuery(url), hopHead);
      }
      if (tooLarge) return Reply{};
    }
    if (post && code != 307 && code != 308) {
      // As browsers do: the request after a 301, 302 or 303 is a GET without
      // the body and without the lines that describe it.
      post = false;
      headerText = WithoutBodyLines(headerText);
    }
    url = next;
    target = std::move(nextTarget);
  }

  if (ReadBody(session, stop, bound, reply.body) != ReadResult::kDone) return Reply{};
  bool tooLarge = false;
  reply.headersKnown =
      QueryText(session, HTTP_QUERY_RAW_HEADERS_CRLF, bound, reply.headers, tooLarge) &&
      IsWholeHead(reply.headers);
  // A reply beyond the bound is dropped whole, cookies included.
  if (tooLarge) return Reply{};
  // The final reply's cookies go into the store, whatever the cookie text,
  // now that the reply is whole and within the bound.
  if (reply.headersKnown && !Stopped(stop)) StoreCookies(WithoutQuery(url), reply.headers);
  reply.failed = false;
  return reply;
}

}  // namespace pellora::internal
