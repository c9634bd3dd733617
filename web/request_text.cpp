#include "web/request_text.h"

#include <algorithm>

#include "lookup/markers/text_between.h"
#include "values/ascii.h"
#include "values/memory_stream.h"
#include "values/text_ops.h"

namespace pellora {

namespace {

constexpr std::string_view kDefaultAccept =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, "
    "application/vnd.ms-powerpoint, application/msword, */*\r\n";

bool Occurs(std::string_view text, std::string_view word) {
  return FindText(text, word, 1, true) != -1;
}

// The header text up to a zero or 0x1A byte: line reading stops before a
// 0x1A byte without moving on, so the text is taken to end there.
std::string_view UpToSubstitute(std::string_view headers) {
  headers = headers.substr(0, headers.find('\0'));
  return headers.substr(0, headers.find('\x1a'));
}

// True when one of the ";"-separated attributes of a cookie is HttpOnly.
bool HasHttpOnly(std::string_view data) {
  std::size_t from = data.find(';');
  while (from != std::string_view::npos) {
    const std::size_t end = std::min(data.find(';', from + 1), data.size());
    if (EqualsIgnoreCase(TrimBoth(data.substr(from + 1, end - from - 1)), "HttpOnly")) return true;
    from = end == data.size() ? std::string_view::npos : end;
  }
  return false;
}

}  // namespace

Text EncodeUnsafeUrlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '\\') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

bool IsHeaderLine(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' && StartsWithIgnoreCase(line, name);
}

Text RequestAgent(std::string_view headerText) {
  if (!Occurs(headerText, "User-Agent:")) return Text(kDefaultAgent);
  return TrimBoth(TextBetween(headerText, "User-Agent:", "\r\n"));
}

Text BuildHeaderText(std::string_view headerText, std::string_view url, std::string_view verb,
                     std::string_view postData, std::string_view cookies) {
  Text text(headerText);
  if (!Occurs(text, "Accept")) text += kDefaultAccept;
  if (Occurs(text, "RefererNo")) {
    text = ReplaceSubtext(text, "RefererNo", {}, 1, 1);
  } else if (!Occurs(text, "Referer")) {
    text += ConcatText({"Referer: ", EncodeUnsafeUrlBytes(url), "\r\n"});
  }
  if (!Occurs(text, "Accept-Language")) text += "Accept-Language: zh-cn\r\n";

  const bool get = verb == "GET";
  const bool post = verb == "POST";
  if (post && !postData.empty()) {
    if (!Occurs(text, "Content-Type")) {
      text += "Content-Type: application/x-www-form-urlencoded\r\n";
    }
    if (!Occurs(text, "Content-Length")) {
      text += ConcatText({"Content-Length: ", std::to_string(postData.size()), "\r\n"});
    }
  }
  if ((get || post) && !cookies.empty()) {
    text += ConcatText({"Cookie: ", cookies, "\r\n\r\n"});
  }
  return text;
}

Text GatherSetCookies(std::string_view replyHeaders) {
  const std::string_view headers = UpToSubstitute(replyHeaders);
  if (!Occurs(headers, "Set-Cookie: ")) return {};

  Text gathered;
  const StreamHandle lines = OpenMemoryStream();
  StreamWriteText(lines, headers);
  StreamSeekToStart(lines);
  while (!StreamAtEnd(lines)) {
    const Text line = StreamReadLine(lines);
    if (!Occurs(line, "Set-Cookie: ")) continue;
    const Text rest = ReplaceTextAt(line, 1, 12);
    if (FindText(rest, ";") == -1) {
      gathered += rest;
    } else {
      gathered += TextBefore(rest, ";");
    }
    gathered += ';';
  }
  CloseStream(lines);
  return gathered;
}

std::vector<ReplyCookie> ReplySetCookies(std::string_view replyHeaders) {
  constexpr std::string_view kName = "Set-Cookie";
  std::vector<ReplyCookie> cookies;
  const std::string_view headers = UpToSubstitute(replyHeaders);
  std::size_t from = 0;
  while (from < headers.size()) {
    std::size_t end = headers.find('\n', from);
    if (end == std::string_view::npos) end = headers.size();
    std::string_view line = headers.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!IsHeaderLine(line, kName)) continue;
    line.remove_prefix(kName.size() + 1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    Text name = TrimBoth(line.substr(0, equals));
    if (name.empty()) continue;
    const std::string_view data = line.substr(equals + 1);
    cookies.push_back({std::move(name), Text(data), HasHttpOnly(data)});
  }
  return cookies;
}

}  // namespace pellora
