#include "values/internal/segmented_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace pellora::internal {
namespace {

constexpr std::size_t kBig = kAdoptMinBytes;

std::string Filler(std::size_t n, char c) { return std::string(n, c); }

// The whole run as one string.
std::string Contents(SegmentedBuffer& buffer) { return Cursor(buffer, 0).Take(buffer.Size()); }

// Each segment as its size, with '*' for an adopted one: "4 65536* 3".
std::string Layout(const SegmentedBuffer& buffer) {
  std::string out;
  for (const Segment& seg : buffer.Segments()) {
    if (!out.empty()) out += ' ';
    out += std::to_string(seg.bytes.size());
    if (seg.adopted) out += '*';
  }
  return out;
}

// The segments follow each other without gaps, none is empty, and they add up
// to the size.
void ExpectWellFormed(const SegmentedBuffer& buffer) {
  std::size_t at = 0;
  for (const Segment& seg : buffer.Segments()) {
    EXPECT_EQ(seg.start, at);
    EXPECT_FALSE(seg.bytes.empty());
    at += seg.bytes.size();
  }
  EXPECT_EQ(at, buffer.Size());
}

// One piece of a replacement: copied, or adopted as a buffer of its own.
struct Piece {
  std::string bytes;
  bool adopt = false;
};

Piece Copy(std::string bytes) { return {std::move(bytes), false}; }
Piece Adopt(std::string bytes) { return {std::move(bytes), true}; }

// Replaces [begin, begin + the pieces' size) with the pieces; adopted pieces
// are moved from on success.
bool Replace(SegmentedBuffer& buffer, std::size_t begin, std::vector<Piece>& pieces) {
  std::size_t total = 0;
  for (const Piece& p : pieces) total += p.bytes.size();
  RangeReplacement replacement(buffer, begin, begin + total);
  for (Piece& p : pieces) {
    if (p.adopt) {
      replacement.AppendAdopted(p.bytes);
    } else {
      replacement.AppendCopy(p.bytes);
    }
  }
  if (!replacement.Prepare()) return false;
  replacement.Commit();
  return true;
}

// The same change on a plain string.
void ReplaceModel(std::string& model, std::size_t begin, const std::vector<Piece>& pieces) {
  std::string bytes;
  for (const Piece& p : pieces) bytes += p.bytes;
  if (model.size() < begin + bytes.size()) model.resize(begin + bytes.size());
  model.replace(begin, bytes.size(), bytes);
}

TEST(SegmentedBufferTest, EmptyBuffer) {
  SegmentedBuffer buffer;
  EXPECT_EQ(buffer.Size(), 0U);
  EXPECT_TRUE(buffer.Segments().empty());
  Cursor at(buffer, 0);
  EXPECT_EQ(at.Left(), 0U);
  EXPECT_EQ(at.SegmentIndex(), 0U);
  EXPECT_FALSE(at.AtWholeSegment(0));
  EXPECT_EQ(at.Take(0), "");

  // Growing to no length, writing nothing, replacing nothing with nothing
  // and releasing all leave it without a segment.
  EXPECT_TRUE(buffer.Extend(0));
  EXPECT_TRUE(buffer.Write(0, ""));
  std::vector<Piece> none;
  EXPECT_TRUE(Replace(buffer, 0, none));
  std::vector<Piece> emptyAdopted = {Adopt("")};
  EXPECT_TRUE(Replace(buffer, 0, emptyAdopted));
  EXPECT_TRUE(buffer.Release().empty());
  EXPECT_EQ(buffer.Size(), 0U);
  EXPECT_TRUE(buffer.Segments().empty());
}

// Copying writes: the bytes come out as from one string, in one buffer that
// grows at its end.
TEST(SegmentedBufferTest, Writes) {
  struct Write {
    std::size_t offset;
    std::string bytes;
  };
  struct Row {
    const char* name;
    std::vector<Write> writes;
    std::string contents;
  };
  const Row rows[] = {
      {"one append", {{0, "abc"}}, "abc"},
      {"appends one after another",
       {{0, "ab"}, {2, "cd"}, {4, std::string("\0\x1A", 2)}},
       std::string("abcd\0\x1A", 6)},
      {"overwrite inside leaves the rest", {{0, "abcdef"}, {1, "XY"}}, "aXYdef"},
      {"overwrite running past the end", {{0, "abc"}, {2, "XYZ"}}, "abXYZ"},
      {"empty write changes nothing", {{0, "abc"}, {1, ""}}, "abc"},
      {"high bytes kept", {{0, "\xD6\xD0\xCE\xC4"}}, "\xD6\xD0\xCE\xC4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SegmentedBuffer buffer;
    for (const Write& w : row.writes) ASSERT_TRUE(buffer.Write(w.offset, w.bytes));
    EXPECT_EQ(Contents(buffer), row.contents);
    EXPECT_EQ(buffer.Segments().size(), 1U);
    ExpectWellFormed(buffer);
  }
}

TEST(SegmentedBufferTest, ExtendThatCannotBeHadChangesNothing) {
  SegmentedBuffer buffer;
  ASSERT_TRUE(buffer.Write(0, "abc"));
  EXPECT_FALSE(buffer.Extend(std::numeric_limits<std::size_t>::max()));
  EXPECT_EQ(Contents(buffer), "abc");
  EXPECT_EQ(Layout(buffer), "3");
}

// Replacements that adopt large buffers, over ranges that start and end at,
// inside and past the segments already there.
TEST(SegmentedBufferTest, Replacements) {
  struct Row {
    const char* name;
    std::vector<Piece> first;  // put at 0 into an empty buffer
    std::size_t begin;         // where the second replacement starts
    std::vector<Piece> second;
    std::size_t tailBytes;  // what the second replacement reports
    std::string layout;     // after both
  };
  const std::string b = std::to_string(kBig);
  const std::string b2 = std::to_string(2 * kBig);
  const Row rows[] = {
      {"adopt into an empty buffer", {}, 0, {Adopt(Filler(kBig, 'a'))}, 0, b + "*"},
      {"copied bytes around an adopted buffer",
       {},
       0,
       {Copy("head"), Adopt(Filler(kBig, 'a')), Copy("x"), Copy("yz")},
       0,
       "4 " + b + "* 3"},
      {"append after an adopted buffer",
       {Adopt(Filler(kBig, 'a'))},
       kBig,
       {Copy("len:"), Adopt(Filler(kBig, 'b'))},
       0,
       b + "* 4 " + b + "*"},
      {"both ends inside one adopted buffer: small head copied, tail copied",
       {Adopt(Filler(4 * kBig, 'a'))},
       100,
       {Adopt(Filler(kBig, 'c'))},
       3 * kBig - 100,
       "100 " + b + "* " + std::to_string(3 * kBig - 100)},
      {"large head stays in its buffer",
       {Adopt(Filler(4 * kBig, 'a'))},
       kBig,
       {Adopt(Filler(kBig, 'c'))},
       2 * kBig,
       b + "* " + b + "* " + b2},
      {"range ending one byte into a segment",
       {Copy("xx"), Adopt(Filler(kBig, 'a')), Copy("yyy")},
       2,
       {Adopt(Filler(kBig + 1, 'c'))},
       2,
       "2 " + std::to_string(kBig + 1) + "* 2"},
      {"range exactly one old segment",
       {Copy("xx"), Adopt(Filler(kBig, 'a')), Copy("yy")},
       2,
       {Adopt(Filler(kBig, 'c'))},
       0,
       "2 " + b + "* 2"},
      {"range across three segments, ending inside the last",
       {Copy("xx"), Adopt(Filler(kBig, 'a')), Copy("yy"), Adopt(Filler(kBig, 'b'))},
       1,
       {Adopt(Filler(kBig + 10, 'c'))},
       kBig - 7,
       "1 " + std::to_string(kBig + 10) + "* " + std::to_string(kBig - 7)},
      {"range running past the end",
       {Copy("xx"), Adopt(Filler(kBig, 'a'))},
       kBig,
       {Adopt(Filler(2 * kBig, 'c'))},
       0,
       "2 " + std::to_string(kBig - 2) + "* " + b2 + "*"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SegmentedBuffer buffer;
    std::string model;
    std::vector<Piece> first = row.first;
    ASSERT_TRUE(Replace(buffer, 0, first));
    ReplaceModel(model, 0, row.first);

    std::vector<Piece> second = row.second;
    std::vector<const char*> adopted;
    std::size_t total = 0;
    for (const Piece& p : second) {
      if (p.adopt) adopted.push_back(p.bytes.data());
      total += p.bytes.size();
    }
    EXPECT_EQ(RangeReplacement(buffer, row.begin, row.begin + total).TailBytes(), row.tailBytes);
    ASSERT_TRUE(Replace(buffer, row.begin, second));
    ReplaceModel(model, row.begin, row.second);

    EXPECT_EQ(Contents(buffer), model);
    EXPECT_EQ(Layout(buffer), row.layout);
    ExpectWellFormed(buffer);
    // Adopted buffers are the callers' own, not copies, and the sources are
    // left empty; copied pieces are left as they were.
    std::size_t k = 0;
    for (const Segment& seg : buffer.Segments()) {
      if (seg.adopted && k < adopted.size() && seg.bytes.data() == adopted[k]) ++k;
    }
    EXPECT_EQ(k, adopted.size());
    for (std::size_t i = 0; i < second.size(); ++i) {
      EXPECT_EQ(second[i].bytes, second[i].adopt ? "" : row.second[i].bytes);
    }
  }
}

TEST(SegmentedBufferTest, ReplacementThatDoesNotAddUpChangesNothing) {
  SegmentedBuffer buffer;
  ASSERT_TRUE(buffer.Write(0, "abcdef"));
  std::string big = Filler(kBig, 'a');
  RangeReplacement replacement(buffer, 2, 2 + kBig + 5);
  replacement.AppendCopy("xy");
  replacement.AppendAdopted(big);
  EXPECT_FALSE(replacement.Prepare());
  EXPECT_EQ(big, Filler(kBig, 'a'));
  EXPECT_EQ(Contents(buffer), "abcdef");
  EXPECT_EQ(Layout(buffer), "6");
}

// A run of "ab" | big 'q's ending in 0xB0 | "\ncd" | big 'r's, in four
// segments, the large ones adopted.
SegmentedBuffer FourSegments() {
  SegmentedBuffer buffer;
  std::string big = Filler(kBig, 'q');
  big.back() = '\xB0';
  std::vector<Piece> pieces = {Copy("ab"), Adopt(big), Copy("\ncd"), Adopt(Filler(kBig, 'r'))};
  EXPECT_TRUE(Replace(buffer, 0, pieces));
  EXPECT_EQ(Layout(buffer), "2 " + std::to_string(kBig) + "* 3 " + std::to_string(kBig) + "*");
  return buffer;
}

class SegmentedReadTest : public ::testing::Test {
 protected:
  SegmentedBuffer buffer_ = FourSegments();
  std::string model_ = Contents(buffer_);
};

// Reads from any offset, over any number of segment ends.
TEST_F(SegmentedReadTest, ReadsAcrossSegmentEnds) {
  struct Row {
    const char* name;
    std::size_t offset;
    std::size_t n;
  };
  const Row rows[] = {
      {"inside the first segment", 0, 2},
      {"over one segment end", 1, 3},
      {"a whole segment", 2, kBig},
      {"over two segment ends", kBig, 10},
      {"from the start to the end", 0, 2 * kBig + 5},
      {"the last byte", 2 * kBig + 4, 1},
      {"nothing at the end", 2 * kBig + 5, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cursor take(buffer_, row.offset);
    EXPECT_EQ(take.Left(), model_.size() - row.offset);
    EXPECT_EQ(take.Take(row.n), model_.substr(row.offset, row.n));
    EXPECT_EQ(take.Offset(), row.offset + row.n);

    Cursor copy(buffer_, row.offset);
    std::string out(row.n, '-');
    copy.CopyOut(out.data(), row.n);
    EXPECT_EQ(out, model_.substr(row.offset, row.n));
    EXPECT_EQ(copy.Left(), model_.size() - row.offset - row.n);
  }
}

TEST_F(SegmentedReadTest, PeekAndSkipOverSegmentEnds) {
  for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, kBig + 1, kBig + 2, kBig + 4}) {
    SCOPED_TRACE(offset);
    Cursor at(buffer_, offset);
    EXPECT_EQ(at.Peek(0), static_cast<unsigned char>(model_[offset]));
    EXPECT_EQ(at.Peek(1), static_cast<unsigned char>(model_[offset + 1]));
    at.Skip(2);
    EXPECT_EQ(at.Offset(), offset + 2);
    EXPECT_EQ(at.Peek(0), static_cast<unsigned char>(model_[offset + 2]));
    EXPECT_EQ(at.SegmentIndex(), buffer_.SegmentIndexAt(offset + 2));
  }
  Cursor end(buffer_, 0);
  end.Skip(model_.size());
  EXPECT_EQ(end.Left(), 0U);
  EXPECT_EQ(end.SegmentIndex(), buffer_.Segments().size());
}

TEST(SegmentedBufferTest, OverwritesAcrossSegmentEnds) {
  struct Row {
    const char* name;
    std::size_t offset;
    std::string bytes;
  };
  const Row rows[] = {
      {"over the end of the first segment", 1, "XYZ"},
      {"over a whole segment and into the next", 1, Filler(kBig + 3, 'w')},
      {"over two segment ends up to the end", kBig + 1, Filler(kBig + 4, 'v')},
      {"past the end of the last segment", 2 * kBig, Filler(100, 'u')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SegmentedBuffer buffer = FourSegments();
    std::string model = Contents(buffer);
    ASSERT_TRUE(buffer.Write(row.offset, row.bytes));
    ReplaceModel(model, row.offset, {Copy(row.bytes)});
    EXPECT_EQ(Contents(buffer), model);
    // Overwriting in place keeps the segments as they were.
    if (row.offset + row.bytes.size() <= 2 * kBig + 5) {
      EXPECT_EQ(buffer.Segments().size(), 4U);
    }
    ExpectWellFormed(buffer);
  }
}

// Only n bytes that start a segment and fill it are a whole segment; those
// can be moved out of the released segments without a copy.
TEST_F(SegmentedReadTest, TakeWholeSegment) {
  struct Row {
    const char* name;
    std::size_t offset;
    std::size_t n;
    bool whole;
  };
  const Row rows[] = {
      {"first segment", 0, 2, true},
      {"adopted segment", 2, kBig, true},
      {"one byte short of a segment", 2, kBig - 1, false},
      {"a segment and a byte more", 2, kBig + 1, false},
      {"starting inside a segment", 3, kBig - 1, false},
      {"a segment's length from inside it", 3, kBig, false},
      {"nothing", 2, 0, false},
      {"at the end", 2 * kBig + 5, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Cursor(buffer_, row.offset).AtWholeSegment(row.n), row.whole);
  }

  const char* const big = buffer_.Segments()[1].bytes.data();
  Cursor at(buffer_, 2);
  ASSERT_TRUE(at.AtWholeSegment(kBig));
  const std::size_t index = at.SegmentIndex();
  std::vector<Segment> released = buffer_.Release();
  EXPECT_EQ(buffer_.Size(), 0U);
  EXPECT_TRUE(buffer_.Segments().empty());
  ASSERT_EQ(released.size(), 4U);
  const std::string taken = std::move(released[index].bytes);
  EXPECT_EQ(taken.data(), big);
  EXPECT_EQ(taken, model_.substr(2, kBig));
  // The emptied buffer is an ordinary empty one.
  ASSERT_TRUE(buffer_.Write(0, "new"));
  EXPECT_EQ(Contents(buffer_), "new");
  EXPECT_EQ(Layout(buffer_), "3");
}

// Extending grows the last segment in place when it is the buffer's own or an
// adopted one with the spare capacity, and otherwise starts a new segment.
TEST(SegmentedBufferTest, GrowthIntoSpareCapacity) {
  struct Row {
    const char* name;
    bool adopt;
    std::size_t spare;  // capacity beyond the size of the last segment
    std::size_t grow;
    std::string layout;
  };
  const std::string b = std::to_string(kBig);
  const Row rows[] = {
      {"own segment grows", false, 0, 10, std::to_string(kBig + 10)},
      {"adopted, room to spare", true, 100, 100, std::to_string(kBig + 100) + "*"},
      {"adopted, one byte too few", true, 99, 100, b + "* 100"},
      {"adopted, full", true, 0, 1, b + "* 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SegmentedBuffer buffer;
    std::string last;
    last.reserve(kBig + row.spare);
    last.assign(kBig, 'a');
    if (last.capacity() != kBig + row.spare) GTEST_SKIP() << "the library rounds capacities up";
    const char* const data = last.data();
    std::vector<Piece> pieces;
    pieces.push_back(row.adopt ? Adopt(std::move(last)) : Copy(last));
    if (row.adopt && pieces[0].bytes.data() != data) GTEST_SKIP() << "string moved by copy";
    ASSERT_TRUE(Replace(buffer, 0, pieces));
    ASSERT_TRUE(buffer.Extend(kBig + row.grow));
    EXPECT_EQ(buffer.Size(), kBig + row.grow);
    EXPECT_EQ(Layout(buffer), row.layout);
    if (row.adopt) {
      EXPECT_EQ(buffer.Segments()[0].bytes.data(), data);
    }
    ExpectWellFormed(buffer);
    // The bytes there before are kept.
    EXPECT_EQ(Cursor(buffer, 0).Take(kBig), Filler(kBig, 'a'));
  }
}

}  // namespace
}  // namespace pellora::internal
