// The texts a request is made of, the cookie gathering, the time-out
// arithmetic and the scheme tests: no network.
#include "web/request_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "web/internal/fetch_limit.h"
#include "web/internal/scheme.h"

namespace pellora {
namespace {

const std::string kAccept =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, "
    "application/vnd.ms-powerpoint, application/msword, */*\r\n";
const std::string kLang = "Accept-Language: zh-cn\r\n";
const std::string kUrl = "http://h/p";
const std::string kReferer = "Referer: http://h/p\r\n";

struct AgentCase {
  const char* name;
  std::string headers;
  std::string agent;
};

TEST(RequestAgent, TakesTheTrimmedValueOrTheDefault) {
  const AgentCase cases[] = {
      {"none", "", std::string(kDefaultAgent)},
      {"other-headers", "X-A: 1\r\n", std::string(kDefaultAgent)},
      {"given", "User-Agent: me/1.0\r\n", "me/1.0"},
      {"any-case-and-blanks", "X: y\r\nuser-agent:   spaced out  \r\n", "spaced out"},
      {"last-line-without-crlf", "X-A: 1\r\nUser-Agent: tail", ""},
      {"empty-value", "User-Agent:\r\n", ""},
  };
  for (const AgentCase& c : cases) {
    EXPECT_EQ(RequestAgent(c.headers), c.agent) << c.name;
  }
}

struct HeaderCase {
  const char* name;
  std::string headers;
  std::string verb;
  std::string data;
  std::string cookies;
  std::string expected;
};

TEST(BuildHeaderText, AddsDefaultsInOrderAndTheCookieLineLast) {
  const HeaderCase cases[] = {
      {"defaults", "", "GET", "", "", kAccept + kReferer + kLang},
      {"accept-word-inside-other-header", "Accept-Encoding: gzip\r\n", "GET", "", "",
       "Accept-Encoding: gzip\r\n" + kReferer + kLang},
      {"accept-in-a-value", "X-Note: acceptable\r\n", "GET", "", "",
       "X-Note: acceptable\r\n" + kReferer + kLang},
      {"referer-given", "Referer: http://x/\r\n", "GET", "", "",
       "Referer: http://x/\r\n" + kAccept + kLang},
      {"referer-no", "X-A: 1\r\nRefererNo", "GET", "", "", "X-A: 1\r\n" + kAccept + kLang},
      {"referer-no-other-case-stays", "refererno\r\n", "GET", "", "",
       "refererno\r\n" + kAccept + kLang},
      {"post-with-data", "", "POST", "a=1&b=2", "",
       kAccept + kReferer + kLang +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n"},
      {"post-with-own-type", "Content-Type: text/plain\r\n", "POST", "xyz", "",
       "Content-Type: text/plain\r\n" + kAccept + kReferer + kLang + "Content-Length: 3\r\n"},
      {"post-without-data", "", "POST", "", "", kAccept + kReferer + kLang},
      {"get-ignores-data", "", "GET", "a=1", "", kAccept + kReferer + kLang},
      {"cookie-on-get", "", "GET", "", "k=v; m=n",
       kAccept + kReferer + kLang + "Cookie: k=v; m=n\r\n\r\n"},
      {"cookie-on-post-after-length", "", "POST", "d", "k=v",
       kAccept + kReferer + kLang +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1\r\n"
           "Cookie: k=v\r\n\r\n"},
      {"blank-cookie-text-still-sent", "", "GET", "", "  ",
       kAccept + kReferer + kLang + "Cookie:   \r\n\r\n"},
      {"other-verb-no-cookie-line", "", "PUT", "d", "k=v", kAccept + kReferer + kLang},
      {"ua-without-crlf-gets-accept-glued", "User-Agent: tail", "GET", "", "",
       "User-Agent: tail" + kAccept + kReferer + kLang},
  };
  for (const HeaderCase& c : cases) {
    EXPECT_EQ(BuildHeaderText(c.headers, kUrl, c.verb, c.data, c.cookies), c.expected) << c.name;
  }
}

TEST(BuildHeaderText, RefererCannotBreakTheHeadOpen) {
  // A URL that holds line breaks or blanks (a typed number, say) goes into the
  // Referer line with those bytes percent-encoded, so it stays one line.
  const std::string url = "http://h/10086/138\r\nX-Evil: 1\n2 3";
  EXPECT_EQ(BuildHeaderText("", url, "GET", "", ""),
            kAccept + "Referer: http://h/10086/138%0D%0AX-Evil:%201%0A2%203\r\n" + kLang);
}

TEST(EncodeUnsafeUrlBytes, LeavesPlainAsciiAndEncodesTheRest) {
  const struct {
    const char* name;
    std::string text;
    std::string encoded;
  } cases[] = {
      {"controls-blank-and-del", std::string("a\0b\x7f\x1f c", 7), "a%00b%7F%1F%20c"},
      {"full-width-digits", "/10086/\xa3\xb1\xa3\xb3\xa3\xb8", "/10086/%A3%B1%A3%B3%A3%B8"},
      {"chinese", "\xd6\xd0\xce\xc4", "%D6%D0%CE%C4"},
      {"lone-lead-byte-and-low-trail", "\xd6/\x81\x40\xff", "%D6/%81@%FF"},
      {"backslash", "a\\b", "a%5Cb"},
      {"escapes-and-url-punctuation-stay", "/%41?q=1&r=<\"{|}>^`#f", "/%41?q=1&r=<\"{|}>^`#f"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeUnsafeUrlBytes(c.text), c.encoded) << c.name;
}

TEST(IsHeaderLine, NameInAnyCaseRightBeforeTheColon) {
  const struct {
    const char* line;
    bool named;
  } cases[] = {
      {"Content-Type: text/plain\r\n", true},
      {"content-type:x", true},
      {"CONTENT-TYPE:", true},
      {"Content-Type : x", false},
      {"Content-Types: x", false},
      {"X-Content-Type: x", false},
      {"Content-Type", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHeaderLine(c.line, "Content-Type"), c.named) << c.line;
}

struct CookieCase {
  const char* name;
  std::string headers;
  std::string gathered;
};

TEST(GatherSetCookies, TakesEachPairBeforeItsFirstSemicolon) {
  const std::string longHead = "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(5000, 'p') +
                               "\r\nSet-Cookie: big=1; path=/\r\n\r\n";
  const CookieCase cases[] = {
      {"three-lines",
       "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2; HttpOnly\r\n"
       "Set-Cookie: c=3\r\n\r\n",
       "a=1;b=2;c=3;"},
      {"none", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
      {"any-case", "HTTP/1.1 200 OK\r\nset-cookie: x=9; Secure\r\n\r\n", "x=9;"},
      {"needs-the-blank", "HTTP/1.1 200 OK\r\nSet-Cookie:x=1;\r\n\r\n", ""},
      {"longer-than-2047", longHead, "big=1;"},
      {"stops-at-0x1a",
       "HTTP/1.1 200 OK\r\nSet-Cookie: early=1; a\r\nX: \x1a\r\nSet-Cookie: late=2;\r\n\r\n",
       "early=1;"},
      {"empty-text", "", ""},
  };
  for (const CookieCase& c : cases) {
    EXPECT_EQ(GatherSetCookies(c.headers), c.gathered) << c.name;
  }
}

TEST(ReplySetCookies, NameBeforeTheFirstEqualsAndTheRestAsData) {
  const std::vector<ReplyCookie> cookies = ReplySetCookies(
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nset-cookie:b=2=3; HttpOnly\r\n"
      "X-Note: Set-Cookie: fake=1\r\nSet-Cookie: c=\r\nSet-Cookie: noequals\r\n"
      "Set-Cookie: =nameless\r\nSet-Cookie: d=4\r\nX: \x1a\r\nSet-Cookie: late=5\r\n\r\n");
  std::vector<std::string> seen;
  for (const ReplyCookie& c : cookies) {
    seen.push_back(c.name + "|" + c.data + (c.httpOnly ? "|http-only" : ""));
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"a|1; path=/", "b|2=3; HttpOnly|http-only", "c|", "d|4"}));
  EXPECT_TRUE(ReplySetCookies("").empty());
}

TEST(ReplySetCookies, HttpOnlyOnlyAsAnAttribute) {
  const struct {
    const char* line;
    bool httpOnly;
  } cases[] = {
      {"Set-Cookie: a=1; HttpOnly", true},         {"Set-Cookie: a=1;httponly ; path=/", true},
      {"Set-Cookie: a=1; path=/; HTTPONLY", true}, {"Set-Cookie: a=HttpOnly", false},
      {"Set-Cookie: HttpOnly=1", false},           {"Set-Cookie: a=1; HttpOnlyX", false},
      {"Set-Cookie: a=1; x=HttpOnly", false},
  };
  for (const auto& c : cases) {
    const std::vector<ReplyCookie> cookies = ReplySetCookies(c.line);
    ASSERT_EQ(cookies.size(), 1u) << c.line;
    EXPECT_EQ(cookies[0].httpOnly, c.httpOnly) << c.line;
  }
}

TEST(FetchLimit, LeftOutGivenZeroNegativeAndHuge) {
  EXPECT_EQ(internal::FetchLimitMs(std::nullopt), 60000);
  EXPECT_EQ(internal::FetchLimitMs(0), 0);
  EXPECT_EQ(internal::FetchLimitMs(5), 5000);
  EXPECT_EQ(internal::FetchLimitMs(-3), 0);
  EXPECT_EQ(internal::FetchLimitMs(2147483647), 2147483647000LL);
}

TEST(FetchLimit, ReachedAtTheLimitItself) {
  EXPECT_FALSE(internal::LimitReached(999, 1000));
  EXPECT_TRUE(internal::LimitReached(1000, 1000));
  EXPECT_TRUE(internal::LimitReached(1001, 1000));
  EXPECT_TRUE(internal::LimitReached(0, 0));
}

TEST(Scheme, SecureOnlyAtTheStartInAnyCase) {
  EXPECT_TRUE(internal::IsSecureUrl("https://h/"));
  EXPECT_TRUE(internal::IsSecureUrl("HTTPS://h/"));
  EXPECT_TRUE(internal::IsSecureUrl("hTtPs://h/"));
  EXPECT_FALSE(internal::IsSecureUrl("http://h/?u=https://x/"));
  EXPECT_FALSE(internal::IsSecureUrl("https:/h"));
  EXPECT_FALSE(internal::IsSecureUrl(""));
}

TEST(Scheme, LocationResolvesAsRfc3986Says) {
  const struct {
    const char* location;
    const char* url;
  } cases[] = {
      {"d2", "http://h:8/c/a/d2"},
      {"../up", "http://h:8/c/up"},
      {"./x/../../y", "http://h:8/c/y"},
      {"?page=2", "http://h:8/c/a/b?page=2"},
      {"#top", "http://h:8/c/a/b?q=1#top"},
      {"/abs/p?x", "http://h:8/abs/p?x"},
      {"//other:9/z", "http://other:9/z"},
      {"HTTPS://s/t", "HTTPS://s/t"},
      {"ftp://h/f", ""},
      {"mailto:a@b", ""},
      {"../../../../g", "http://h:8/g"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::ResolveLocation("http://h:8/c/a/b?q=1#f", c.location), c.url) << c.location;
  }
}

TEST(Scheme, SecurePortWrittenOr443) {
  EXPECT_EQ(internal::SecurePort("https://h/a"), 443);
  EXPECT_EQ(internal::SecurePort("https://h"), 443);
  EXPECT_EQ(internal::SecurePort("https://h:8443/a:1"), 8443);
  EXPECT_EQ(internal::SecurePort("https://h:x/"), 0);
  EXPECT_EQ(internal::SecurePort("https://h/x:9"), 443);
}

}  // namespace
}  // namespace pellora
