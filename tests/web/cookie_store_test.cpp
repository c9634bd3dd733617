// The cookie store of the libcurl transport: which lines a host loads and how
// a finished transfer's list is merged back. No network.
#include "web/internal/cookie_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pellora {
namespace {

std::string Line(const std::string& domain, const std::string& path, const std::string& name,
                 const std::string& value) {
  return domain + "\tFALSE\t" + path + "\tFALSE\t0\t" + name + "\t" + value;
}

TEST(CookieStore, LoadsHostAndParentDomainsOnly) {
  internal::CookieStore store;
  store.Merge({},
              {Line("a.example.com", "/", "x", "1"), Line(".example.com", "/", "y", "2"),
               Line("other.com", "/", "z", "3"), Line("#HttpOnly_a.example.com", "/p", "h", "4")});
  const auto lines = store.LinesFor("A.Example.com");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(store.LinesFor("other.com").size(), 1u);
  EXPECT_TRUE(store.LinesFor("example.org").empty());
}

TEST(CookieStore, MergeReplacesAndDropsWhatTheTransferRemoved) {
  internal::CookieStore store;
  store.Merge({}, {Line("h", "/", "keep", "1"), Line("h", "/", "gone", "1"),
                   Line("h", "/", "change", "1")});
  const auto loaded = store.LinesFor("h");
  // The transfer changed one cookie, removed another, and a concurrent
  // request stored a new one meanwhile.
  store.Merge({}, {Line("h", "/", "other", "9")});
  store.Merge(loaded, {Line("h", "/", "keep", "1"), Line("h", "/", "change", "2")});
  auto lines = store.LinesFor("h");
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{Line("h", "/", "change", "2"), Line("h", "/", "keep", "1"),
                                      Line("h", "/", "other", "9")}));
}

TEST(CookieStore, IgnoresMalformedLines) {
  internal::CookieStore store;
  store.Merge({}, {"", "no tabs here", "# comment\tFALSE\t/\tFALSE\t0\tn\tv",
                   "\tFALSE\t/\tFALSE\t0\tn\tv"});
  EXPECT_TRUE(store.LinesFor("h").empty());
}

}  // namespace
}  // namespace pellora
