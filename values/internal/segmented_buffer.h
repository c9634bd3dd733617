// The byte store behind a memory stream: one run of bytes kept as a list of
// segments, each a buffer of its own. A large buffer handed in by a caller can
// become a segment as it is and be handed back whole later, so a big body
// passes through without being copied; everything else sees one run of bytes,
// exactly as if it were one buffer.
//
// Offsets count bytes from the start of the run, from 0. An operation that
// needs memory reports a shortage as false and then leaves the buffer as it
// was; none of them throws.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellora::internal {

// A buffer of at least this many bytes is worth keeping as a segment of its
// own; a smaller one is copied, which costs less than tracking another buffer.
inline constexpr std::size_t kAdoptMinBytes = std::size_t{64} << 10;

struct Segment {
  std::size_t start = 0;  // offset of its first byte in the run
  std::string bytes;      // never empty
  bool adopted = false;   // a caller's buffer: grown in place only into spare capacity
};

class SegmentedBuffer {
 public:
  // The number of bytes in the run.
  [[nodiscard]] std::size_t Size() const { return size_; }

  // The segments in order, each starting where the one before ends; none for
  // an empty run.
  [[nodiscard]] const std::vector<Segment>& Segments() const { return segments_; }

  // The index of the segment holding the byte at `offset`, which must be
  // below Size().
  [[nodiscard]] std::size_t SegmentIndexAt(std::size_t offset) const;

  // Makes the run `end` bytes long when it is shorter; the new bytes have no
  // set value, for the caller to overwrite. They go to the end of the last
  // segment unless it is an adopted one without the spare capacity, else into
  // a new segment. False, with nothing changed, when memory is short.
  [[nodiscard]] bool Extend(std::size_t end);

  // Writes `bytes` over the run from `offset` (at most Size()), extending it
  // where they run past its end. False, with nothing changed, when memory is
  // short or the end would not be addressable.
  [[nodiscard]] bool Write(std::size_t offset, std::string_view bytes);

  // Empties the run and hands over its segments, so that whole segments can be
  // moved out without a copy. The buffer is then an ordinary empty one.
  [[nodiscard]] std::vector<Segment> Release() noexcept;

 private:
  friend class Cursor;
  friend class RangeReplacement;

  std::vector<Segment> segments_;
  std::size_t size_ = 0;  // the sum of the segments' sizes
};

// Walks a buffer's run forward from an offset, segment by segment. Each step
// costs the bytes it covers plus the segments it passes. The buffer must not
// change shape (Extend, Release, a replacement) while a cursor walks it.
class Cursor {
 public:
  // Starts at `offset` (at most buffer.Size()).
  Cursor(SegmentedBuffer& buffer, std::size_t offset);

  // The offset the cursor is at.
  [[nodiscard]] std::size_t Offset() const { return offset_; }

  // The bytes between the cursor and the end of the run.
  [[nodiscard]] std::size_t Left() const { return buffer_.size_ - offset_; }

  // The index of the segment holding the byte at the cursor; the segment
  // count at the end of the run.
  [[nodiscard]] std::size_t SegmentIndex() const { return seg_; }

  // True when the next n bytes are exactly one whole segment, starting at its
  // first byte (never for n = 0).
  [[nodiscard]] bool AtWholeSegment(std::size_t n) const;

  // The byte at the cursor (ahead 0) or right after it (ahead 1); the caller
  // makes sure it exists (ahead < Left()).
  [[nodiscard]] unsigned char Peek(std::size_t ahead) const;

  // Moves past n <= Left() bytes.
  void Skip(std::size_t n);

  // Copies n <= Left() bytes out to `out` and moves past them.
  void CopyOut(char* out, std::size_t n);

  // Overwrites n <= Left() bytes with those at `in` and moves past them.
  void CopyIn(const char* in, std::size_t n);

  // A copy of the next n <= Left() bytes; moves past them. Throws
  // std::bad_alloc when memory is short (the cursor then has not moved).
  [[nodiscard]] std::string Take(std::size_t n);

 private:
  SegmentedBuffer& buffer_;
  std::size_t offset_;
  std::size_t seg_ = 0;  // the segment holding the byte at offset_
  std::size_t in_ = 0;   // offset_ within that segment
};

// The look-ups and steps a cursor makes for every byte, line or piece are
// defined here so that they compile inline in the callers' loops.

inline std::size_t SegmentedBuffer::SegmentIndexAt(std::size_t offset) const {
  const auto it =
      std::upper_bound(segments_.begin(), segments_.end(), offset,
                       [](std::size_t value, const Segment& seg) { return value < seg.start; });
  return static_cast<std::size_t>(it - segments_.begin()) - 1;
}

inline Cursor::Cursor(SegmentedBuffer& buffer, std::size_t offset)
    : buffer_(buffer), offset_(offset) {
  if (offset < buffer.size_) {
    seg_ = buffer.SegmentIndexAt(offset);
    in_ = offset - buffer.segments_[seg_].start;
  } else {
    seg_ = buffer.segments_.size();
  }
}

inline bool Cursor::AtWholeSegment(std::size_t n) const {
  return n > 0 && in_ == 0 && seg_ < buffer_.segments_.size() &&
         buffer_.segments_[seg_].bytes.size() == n;
}

inline unsigned char Cursor::Peek(std::size_t ahead) const {
  const std::string& here = buffer_.segments_[seg_].bytes;
  if (in_ + ahead < here.size()) return static_cast<unsigned char>(here[in_ + ahead]);
  return static_cast<unsigned char>(buffer_.segments_[seg_ + 1].bytes[in_ + ahead - here.size()]);
}

inline void Cursor::Skip(std::size_t n) {
  const std::vector<Segment>& segments = buffer_.segments_;
  offset_ += n;
  in_ += n;
  while (seg_ < segments.size() && in_ >= segments[seg_].bytes.size()) {
    in_ -= segments[seg_].bytes.size();
    ++seg_;
  }
}

inline void Cursor::CopyOut(char* out, std::size_t n) {
  while (n > 0) {
    const std::string& here = buffer_.segments_[seg_].bytes;
    const std::size_t part = std::min(n, here.size() - in_);
    std::memcpy(out, here.data() + in_, part);
    out += part;
    n -= part;
    Skip(part);
  }
}

inline void Cursor::CopyIn(const char* in, std::size_t n) {
  while (n > 0) {
    std::string& here = buffer_.segments_[seg_].bytes;
    const std::size_t part = std::min(n, here.size() - in_);
    std::memcpy(here.data() + in_, in, part);
    in += part;
    n -= part;
    Skip(part);
  }
}

// Replaces the bytes [begin, end) of a buffer with new pieces, some copied and
// some adopted (kept as segments of their own without a copy), all or
// nothing: first the pieces are appended and Prepare gets all the memory the
// change needs, then Commit makes it and cannot fail. Until Commit the buffer
// is unchanged; nothing else may change it between construction and Commit.
//
// The segments inside the range are dropped; the one holding `begin` keeps its
// bytes before it (copied to a buffer of their own when they are a small part
// of a large buffer, so that they do not pin it); the bytes after `end` in the
// segment holding `end` are copied to a new segment.
class RangeReplacement {
 public:
  // begin <= buffer.Size() and begin <= end.
  RangeReplacement(SegmentedBuffer& buffer, std::size_t begin, std::size_t end);

  // The bytes after `end` in the segment holding it, which Prepare will copy.
  [[nodiscard]] std::size_t TailBytes() const { return tailSize_; }

  // Appends a copy of `bytes` to the pieces.
  void AppendCopy(std::string_view bytes);

  // Appends `buffer` to the pieces as a segment of its own. It is moved into
  // the buffer at Commit, and left empty then; until then it must stay alive
  // and unchanged. An empty buffer appends nothing.
  void AppendAdopted(std::string& buffer);

  // Gets all the memory Commit needs. False, with the buffer and every
  // adopted string unchanged, when memory ran short here or in an append, or
  // when the pieces do not add up to end - begin bytes.
  [[nodiscard]] bool Prepare();

  // Makes the replacement; only after Prepare returned true. The run is then
  // at least `end` bytes long.
  void Commit() noexcept;

 private:
  void FlushRun();
  void CopyTail();
  void CopyHead();
  void ReserveRoom();
  void TrimHead() noexcept;

  SegmentedBuffer& buffer_;
  std::size_t end_;
  std::size_t headIndex_ = 0;  // the segment holding `begin`, when headKeep_ > 0
  std::size_t headKeep_ = 0;   // its bytes before `begin`
  std::size_t tailIndex_ = 0;  // the segment holding `end`, when tailSize_ > 0
  std::size_t tailCut_ = 0;    // its bytes before `end`
  std::size_t tailSize_ = 0;   // its bytes from `end` on; 0 when tailCut_ is 0
  std::size_t dropFrom_ = 0;   // the old segments [dropFrom_, dropTo_) give way
  std::size_t dropTo_ = 0;
  std::size_t at_;         // the offset the next piece starts at
  bool failed_ = false;    // memory ran short in an append
  bool copyHead_ = false;  // the head's bytes move to `head_`
  std::string run_;        // copied bytes not yet made a segment
  std::string head_;
  std::vector<Segment> written_;                             // the new segments from `begin` on
  std::vector<std::pair<std::size_t, std::string*>> adopt_;  // written_ index, its source
};

}  // namespace pellora::internal
