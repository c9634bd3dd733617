// The hops of a request, as every HTTP client makes them: the first hop and
// the hop a redirect leads to. No network.
#include "web/internal/redirect.h"

#include <gtest/gtest.h>

#include <string>

namespace pellora::internal {
namespace {

constexpr std::string_view kData = "a=1";

Hop First(std::string_view url, std::string_view verb, std::string_view headers,
          std::string_view cookies = {}) {
  Hop hop;
  EXPECT_TRUE(FirstHop(url, verb, headers, kData, cookies, hop)) << url;
  return hop;
}

TEST(FirstHop, TargetUrlVerbDataAndTheCookieStore) {
  const Hop get = First("http://Host:81/a b?q=\xd6\xd0#f", "GET", "X: 1\r\n");
  EXPECT_FALSE(get.target.secure);
  EXPECT_EQ(get.target.host, "host");
  EXPECT_EQ(get.target.port, 81);
  EXPECT_EQ(get.target.path, "/a%20b?q=%D6%D0#f");
  EXPECT_EQ(get.url, "http://host:81/a%20b?q=%D6%D0#f");
  EXPECT_FALSE(get.post);
  EXPECT_EQ(get.data, "");  // a GET sends no data
  EXPECT_EQ(get.headerText, "X: 1\r\n");
  EXPECT_TRUE(get.cookieStore);

  const Hop post = First("https://h/p", "POST", "", "k=v");
  EXPECT_TRUE(post.target.secure);
  EXPECT_EQ(post.url, "https://h:443/p");
  EXPECT_TRUE(post.post);
  EXPECT_EQ(post.data, kData);
  EXPECT_FALSE(post.cookieStore);  // a cookie text of the caller's own

  EXPECT_TRUE(First("http://h/", "GET", "", "   ").cookieStore);  // blanks are no cookie text
  Hop unused;
  EXPECT_FALSE(FirstHop("http://bad host/", "GET", "", "", "", unused));
}

TEST(NextHop, FollowedStatusesAndWhereTheyLead) {
  const Hop hop = First("http://h:8/c/a/b?q=1", "GET", "");
  const struct {
    const char* name;
    int status;
    const char* location;
    const char* next;  // "" when the chain ends
  } cases[] = {
      {"301", 301, "/x", "http://h:8/x"},
      {"302-relative", 302, "d2", "http://h:8/c/a/d2"},
      {"303-dots", 303, "../up", "http://h:8/c/up"},
      {"307-query", 307, "?page=2", "http://h:8/c/a/b?page=2"},
      {"308-absolute-other-host", 308, "https://Other/y", "https://other:443/y"},
      {"blanks-trimmed", 302, "  /t  ", "http://h:8/t"},
      {"fragment-dropped", 302, "/f#part", "http://h:8/f"},
      {"bytes-encoded", 302, "/\xa3\xb1 x", "http://h:8/%A3%B1%20x"},
      {"200-is-no-redirect", 200, "/x", ""},
      {"300-not-followed", 300, "/x", ""},
      {"304-not-followed", 304, "/x", ""},
      {"no-location", 302, "", ""},
      {"other-scheme", 302, "ftp://h/f", ""},
      {"unusable-host", 302, "http://bad host/", ""},
  };
  for (const auto& c : cases) {
    Hop next;
    const bool followed = NextHop(hop, c.status, c.location, next);
    EXPECT_EQ(followed ? next.url : "", c.next) << c.name;
  }
}

TEST(NextHop, PostBecomesGetAfter301To303AndStaysAfter307And308) {
  const std::string headers =
      "X-A: 1\r\nContent-Type: text/plain\r\ncontent-length: 3\r\nX-Content-Type: k\r\n"
      "Cookie: c=1\r\n\r\n";
  const Hop post = First("http://h/p", "POST", headers, "c=1");
  for (const int status : {301, 302, 303}) {
    Hop next;
    ASSERT_TRUE(NextHop(post, status, "/n", next)) << status;
    EXPECT_FALSE(next.post) << status;
    EXPECT_EQ(next.data, "") << status;
    EXPECT_EQ(next.headerText, "X-A: 1\r\nX-Content-Type: k\r\nCookie: c=1\r\n\r\n") << status;
    EXPECT_FALSE(next.cookieStore) << status;
  }
  for (const int status : {307, 308}) {
    Hop next;
    ASSERT_TRUE(NextHop(post, status, "/n", next)) << status;
    EXPECT_TRUE(next.post) << status;
    EXPECT_EQ(next.data, kData) << status;
    EXPECT_EQ(next.headerText, headers) << status;
  }
  // A GET stays what it was, body lines and all.
  const Hop get = First("http://h/g", "GET", headers);
  Hop next;
  ASSERT_TRUE(NextHop(get, 303, "/n", next));
  EXPECT_FALSE(next.post);
  EXPECT_EQ(next.headerText, headers);
}

TEST(WithoutBodyLines, KeepsEveryOtherLineAsItStands) {
  EXPECT_EQ(WithoutBodyLines("Content-Length: 3\nA: 1\r\nB: 2"), "A: 1\r\nB: 2");
  EXPECT_EQ(WithoutBodyLines("A: 1\r\nCONTENT-TYPE: x"), "A: 1\r\n");
  EXPECT_EQ(WithoutBodyLines(""), "");
}

}  // namespace
}  // namespace pellora::internal
