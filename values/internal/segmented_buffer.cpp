#include "values/internal/segmented_buffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>

namespace pellora::internal {

namespace {

// Runs `step`, which may allocate; false when memory ran short (or a size
// went past what a string or vector can hold).
template <typename Step>
bool WithinMemory(Step&& step) {
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace

bool SegmentedBuffer::Extend(std::size_t end) {
  if (end <= size_) return true;
  const std::size_t need = end - size_;
  const bool extended = WithinMemory([&] {
    if (!segments_.empty()) {
      std::string& last = segments_.back().bytes;
      // A buffer of our own grows geometrically, so appending stays linear; a
      // caller's buffer is full, and growing it would copy it whole.
      if (!segments_.back().adopted || last.capacity() - last.size() >= need) {
        last.resize(last.size() + need);
        return;
      }
    }
    Segment fresh;
    fresh.start = size_;
    fresh.bytes.resize(need);
    segments_.push_back(std::move(fresh));
  });
  if (extended) size_ = end;
  return extended;
}

bool SegmentedBuffer::Write(std::size_t offset, std::string_view bytes) {
  if (bytes.size() > std::numeric_limits<std::size_t>::max() - offset) return false;
  if (!Extend(offset + bytes.size())) return false;
  if (bytes.empty()) return true;
  Cursor(*this, offset).CopyIn(bytes.data(), bytes.size());
  return true;
}

std::vector<Segment> SegmentedBuffer::Release() noexcept {
  size_ = 0;
  return std::exchange(segments_, std::vector<Segment>());
}

std::string Cursor::Take(std::size_t n) {
  if (n == 0) return {};
  const std::string& here = buffer_.segments_[seg_].bytes;
  if (n <= here.size() - in_) {
    std::string out(here, in_, n);
    Skip(n);
    return out;
  }
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    const std::string& part = buffer_.segments_[seg_].bytes;
    const std::size_t length = std::min(n - out.size(), part.size() - in_);
    out.append(part, in_, length);
    Skip(length);
  }
  return out;
}

RangeReplacement::RangeReplacement(SegmentedBuffer& buffer, std::size_t begin, std::size_t end)
    : buffer_(buffer), end_(end), at_(begin) {
  const std::size_t count = buffer.segments_.size();
  dropFrom_ = count;
  dropTo_ = count;
  if (begin < buffer.size_) {
    headIndex_ = buffer.SegmentIndexAt(begin);
    headKeep_ = begin - buffer.segments_[headIndex_].start;
    dropFrom_ = headKeep_ > 0 ? headIndex_ + 1 : headIndex_;
  }
  if (end < buffer.size_) {
    tailIndex_ = buffer.SegmentIndexAt(end);
    tailCut_ = end - buffer.segments_[tailIndex_].start;
    if (tailCut_ > 0) tailSize_ = buffer.segments_[tailIndex_].bytes.size() - tailCut_;
    dropTo_ = tailSize_ > 0 ? tailIndex_ + 1 : tailIndex_;
  }
}

void RangeReplacement::AppendCopy(std::string_view bytes) {
  if (!failed_) failed_ = !WithinMemory([&] { run_.append(bytes); });
  at_ += bytes.size();
}

void RangeReplacement::AppendAdopted(std::string& buffer) {
  if (buffer.empty()) return;
  if (!failed_) {
    failed_ = !WithinMemory([&] {
      FlushRun();
      Segment seg;
      seg.start = at_;
      seg.adopted = true;
      adopt_.emplace_back(written_.size(), &buffer);
      written_.push_back(std::move(seg));
    });
  }
  at_ += buffer.size();
}

bool RangeReplacement::Prepare() {
  if (failed_ || at_ != end_) return false;
  return WithinMemory([this] {
    FlushRun();
    CopyTail();
    CopyHead();
    ReserveRoom();
  });
}

void RangeReplacement::Commit() noexcept {
  TrimHead();
  for (const auto& [index, source] : adopt_) {
    written_[index].bytes = std::move(*source);
    source->clear();
  }
  std::vector<Segment>& segments = buffer_.segments_;
  const auto from = segments.begin() + static_cast<std::ptrdiff_t>(dropFrom_);
  const auto at = segments.erase(from, segments.begin() + static_cast<std::ptrdiff_t>(dropTo_));
  segments.insert(at, std::make_move_iterator(written_.begin()),
                  std::make_move_iterator(written_.end()));
  buffer_.size_ = std::max(buffer_.size_, end_);
}

void RangeReplacement::FlushRun() {
  if (run_.empty()) return;
  Segment seg;
  seg.start = at_ - run_.size();
  seg.bytes = std::move(run_);
  written_.push_back(std::move(seg));
  run_ = std::string();
}

void RangeReplacement::CopyTail() {
  if (tailSize_ == 0) return;
  Segment rest;
  rest.start = end_;
  rest.bytes.assign(buffer_.segments_[tailIndex_].bytes, tailCut_, std::string::npos);
  written_.push_back(std::move(rest));
}

void RangeReplacement::CopyHead() {
  if (headKeep_ == 0) return;
  // A small head left in a large buffer would pin the whole buffer.
  const std::string& bytes = buffer_.segments_[headIndex_].bytes;
  copyHead_ = headKeep_ < kAdoptMinBytes && bytes.size() - headKeep_ > headKeep_;
  if (copyHead_) head_.assign(bytes, 0, headKeep_);
}

// Room for the result, grown geometrically so that appending block after
// block stays linear. From here on nothing allocates: the segments fit the
// room, and moving one cannot fail.
void RangeReplacement::ReserveRoom() {
  std::vector<Segment>& segments = buffer_.segments_;
  const std::size_t needed = segments.size() - (dropTo_ - dropFrom_) + written_.size();
  if (needed > segments.capacity()) {
    segments.reserve(std::max(needed, 2 * segments.capacity()));
  }
}

void RangeReplacement::TrimHead() noexcept {
  if (headKeep_ == 0) return;
  Segment& kept = buffer_.segments_[headIndex_];
  if (copyHead_) {
    kept.bytes = std::move(head_);
    kept.adopted = false;
  } else {
    kept.bytes.resize(headKeep_);
  }
}

}  // namespace pellora::internal
