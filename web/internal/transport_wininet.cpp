// The WinINet transport: one Internet handle per request and a connection
// and request per hop, synchronous calls, cookies kept in the system's
// process-wide cookie store. WinINet never follows a redirect on its own
// (every hop is the request worker's), nor sends or stores cookies on its own
// (it would store a reply's as its head arrives, before the reply has met the
// bound): the transport does both for a hop that uses the store.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "values/text_ops.h"
#include "web/internal/reply_bound.h"
#include "web/internal/transport.h"
#include "web/request_text.h"
#include "web/request_worker.h"

namespace pellora::internal {

namespace {

constexpr DWORD kReadChunk = 16384;
constexpr DWORD kFirstHeadBuffer = 2048;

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

bool Stopped(const WorkerStop* stop) { return stop != nullptr && stop->Raised(); }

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

DWORD RequestFlags(const Hop& hop) {
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                INTERNET_FLAG_NO_COOKIES;
  // A secure request keeps the settings above; certificate checks stay on.
  flags |= hop.target.secure ? INTERNET_FLAG_SECURE : INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
  return flags;
}

enum class ReadResult { kEnded, kBroken, kTooLarge, kOutOfMemory };

ReadResult ReadBody(Session& session, const WorkerStop* stop, std::size_t bound, ByteString& body) {
  std::vector<char> buffer(kReadChunk);
  while (!Stopped(stop)) {
    const HINTERNET request = session.Get(Session::kRequest);
    DWORD count = 0;
    if (request == nullptr || !InternetReadFile(request, buffer.data(), kReadChunk, &count)) break;
    if (count == 0) return ReadResult::kEnded;
    if (!FitsReplyBound(body.size(), count, bound)) return ReadResult::kTooLarge;
    try {
      body.append(buffer.data(), count);
    } catch (const std::bad_alloc&) {
      return ReadResult::kOutOfMemory;
    }
  }
  return ReadResult::kBroken;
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

// True when the reply announced a Content-Length that `body` falls short
// of: WinINet ends such a body, cut off by the peer, as if it were whole.
bool ShortOfItsLength(Session& session, std::size_t bound, std::size_t body) {
  Text length;
  bool tooLarge = false;
  if (!QueryText(session, HTTP_QUERY_CONTENT_LENGTH, bound, length, tooLarge)) return false;
  const Text digits = TrimBoth(length);
  std::uint64_t announced = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9' || announced > (UINT64_MAX - 9) / 10) return false;
    announced = announced * 10 + static_cast<unsigned>(c - '0');
  }
  return !digits.empty() && body < announced;
}

// A head that ends before its empty line, or holds no status line, is no
// reply head: it counts as not to be had.
bool IsWholeHead(std::string_view head) {
  return head.substr(0, 5) == "HTTP/" && head.size() >= 4 &&
         head.substr(head.size() - 4) == "\r\n\r\n";
}

// The store's cookies for `url` (without query) as a Cookie line, HttpOnly
// ones included; "" when there are none.
std::string StoredCookieLine(const std::string& url) {
  // InternetGetCookieEx matches cookie paths against the URL's folder (what
  // precedes its last "/"), a request against its whole path: the "/" makes
  // the whole path the folder.
  const std::string folder = url + "/";
  DWORD size = 0;
  if (!InternetGetCookieExA(folder.c_str(), nullptr, nullptr, &size, INTERNET_COOKIE_HTTPONLY,
                            nullptr) ||
      size == 0) {
    return {};
  }
  std::string cookies(size, '\0');
  if (!InternetGetCookieExA(folder.c_str(), nullptr, cookies.data(), &size,
                            INTERNET_COOKIE_HTTPONLY, nullptr)) {
    return {};
  }
  cookies.resize(std::min<std::size_t>(std::strlen(cookies.c_str()), size));
  return cookies.empty() ? std::string() : "Cookie: " + cookies + "\r\n";
}

std::string WithoutQuery(std::string_view url) {
  return std::string(url.substr(0, std::min(url.find_first_of("?#"), url.size())));
}

// Stores the cookies of a reply head for the URL it came from.
void StoreCookies(const std::string& url, std::string_view head) {
  for (const ReplyCookie& cookie : ReplySetCookies(head)) {
    // WinINet refuses an HttpOnly cookie unless told that the caller may
    // set one.
    const DWORD flags = cookie.httpOnly ? INTERNET_COOKIE_HTTPONLY : 0;
    InternetSetCookieExA(url.c_str(), cookie.name.c_str(), cookie.data.c_str(), flags, 0);
  }
}

}  // namespace

struct Transport::Client {
  Client(const ClientSettings& settings, WorkerStop* stop);
  ~Client();
  HopReply Perform(const Hop& hop);
  void StoreLastReplyCookies();

 private:
  bool OpenHop(const Hop& hop);
  ReadResult ReadReply(HopReply& reply);

  const ClientSettings settings_;
  WorkerStop* const stop_;
  const std::size_t bound_ = ReplyBound();
  Session session_;
  bool open_ = false;  // the Internet handle is there
  Text lastUrl_;       // the last hop's URL and whole head, for its cookies
  Text lastHead_;
};

Transport::Client::Client(const ClientSettings& settings, WorkerStop* stop)
    : settings_(settings), stop_(stop) {
  // A stop closes the handles, which makes a blocking call on them return.
  // Under wine that would crash the call (see UnderWine): there the stop only
  // abandons the session, the call ends at its own time-out (SetTimeOuts)
  // and the worker closes the handles.
  if (stop_ != nullptr) {
    if (UnderWine()) {
      stop_->SetAction([this] { session_.Abandon(); });
    } else {
      stop_->SetAction([this] { session_.CloseAll(); });
    }
  }
  const bool proxied = !settings_.proxy.empty();
  const std::string proxyList = "http=" + settings_.proxy;
  open_ =
      session_.Adopt(Session::kInternet,
                     InternetOpenA(settings_.agent.c_str(),
                                   proxied ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT,
                                   proxied ? proxyList.c_str() : nullptr, nullptr, 0));
  if (open_) SetTimeOuts(session_.Get(Session::kInternet), settings_.limitMs);
}

Transport::Client::~Client() {
  session_.CloseAll();
  if (stop_ != nullptr) stop_->ClearAction();
}

// A connection and a request for the hop, in place of the last hop's.
bool Transport::Client::OpenHop(const Hop& hop) {
  session_.Close(Session::kRequest);
  session_.Close(Session::kConnection);
  if (!session_.Adopt(Session::kConnection,
                      InternetConnectA(session_.Get(Session::kInternet), hop.target.host.c_str(),
                                       static_cast<INTERNET_PORT>(hop.target.port), nullptr,
                                       nullptr, INTERNET_SERVICE_HTTP, 0, 0)) ||
      !session_.Adopt(Session::kRequest,
                      HttpOpenRequestA(session_.Get(Session::kConnection),
                                       hop.post ? "POST" : "GET", hop.target.path.c_str(),
                                       "HTTP/1.1", nullptr, nullptr, RequestFlags(hop), 0))) {
    return false;
  }
  const HINTERNET request = session_.Get(Session::kRequest);
  if (request != nullptr) SetTimeOuts(request, settings_.limitMs);
  return request != nullptr;
}

// The status, the Location, the body and the head of the reply.
ReadResult Transport::Client::ReadReply(HopReply& reply) {
  const HINTERNET request = session_.Get(Session::kRequest);
  DWORD status = 0;
  DWORD size = sizeof status;
  if (request != nullptr && HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                           &status, &size, nullptr)) {
    reply.status = static_cast<int>(status);
  }
  bool tooLarge = false;
  if (!QueryText(session_, HTTP_QUERY_LOCATION, bound_, reply.location, tooLarge) && tooLarge) {
    return ReadResult::kTooLarge;
  }
  ReadResult read = ReadBody(session_, stop_, bound_, reply.body);
  if (read == ReadResult::kTooLarge || read == ReadResult::kOutOfMemory) return read;
  if (read == ReadResult::kEnded && ShortOfItsLength(session_, bound_, reply.body.size())) {
    read = ReadResult::kBroken;
  }
  reply.headKnown =
      QueryText(session_, HTTP_QUERY_RAW_HEADERS_CRLF, bound_, reply.head, tooLarge) &&
      IsWholeHead(reply.head);
  return tooLarge ? ReadResult::kTooLarge : read;
}

HopReply Transport::Client::Perform(const Hop& hop) {
  HopReply reply;
  if (!open_ || !OpenHop(hop)) return reply;
  const std::string url = WithoutQuery(hop.url);
  const std::string headerText =
      hop.cookieStore ? hop.headerText + StoredCookieLine(url) : std::string(hop.headerText);
  const bool withData = hop.post && !hop.data.empty();
  const BOOL sent = HttpSendRequestA(session_.Get(Session::kRequest), headerText.c_str(),
                                     static_cast<DWORD>(headerText.size()),
                                     withData ? const_cast<char*>(hop.data.data()) : nullptr,
                                     withData ? static_cast<DWORD>(hop.data.size()) : 0);
  if (!sent && IsConnectFailure(GetLastError())) return reply;
  const ReadResult read = ReadReply(reply);
  // A reply beyond the bound is dropped whole, cookies included.
  if (read == ReadResult::kTooLarge || read == ReadResult::kOutOfMemory) return HopReply{};
  reply.failed = false;
  reply.ended = sent && read == ReadResult::kEnded;
  lastUrl_ = url;
  lastHead_ = reply.headKnown ? reply.head : Text();
  // Only now that the reply has met the bound do its cookies go in.
  if (hop.cookieStore && !Stopped(stop_)) StoreLastReplyCookies();
  return reply;
}

void Transport::Client::StoreLastReplyCookies() {
  if (!lastHead_.empty()) StoreCookies(lastUrl_, lastHead_);
}

Transport::Transport(const ClientSettings& settings, WorkerStop* stop)
    : client_(std::make_unique<Client>(settings, stop)) {}

Transport::~Transport() = default;

HopReply Transport::Perform(const Hop& hop) { return client_->Perform(hop); }

void Transport::StoreLastReplyCookies() { client_->StoreLastReplyCookies(); }

void PrepareTransport() {}

void ClearCookieStoreForTesting() {
  // Ends the session for the whole process: every cookie without an expiry
  // date is dropped.
  InternetSetOptionA(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0);
}

}  // namespace pellora::internal
