#include "values/memory_stream.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "values/internal/segmented_buffer.h"
#include "values/internal/stream_segments.h"

namespace pellora {

namespace {

// A stream's data lives in a segmented buffer: large elements given to the
// moving StreamWriteData become segments as they are, and StreamTakeData hands
// such a segment back whole, so a large body passes through a stream without
// being copied.
struct MemoryStream {
  internal::SegmentedBuffer data;
  std::size_t position = 0;  // never past data.Size()
};

// The process-wide table of open streams. A use looks its stream up under the
// lock and then works on it outside the lock through its own shared_ptr, so a
// close racing with a use never frees memory that is still in use.
class StreamTable {
 public:
  StreamHandle Open() {
    auto stream = std::make_shared<MemoryStream>();
    std::lock_guard<std::mutex> lock(mutex_);
    // Handles count up through the positive range and wrap to 1, skipping any
    // still open, so a handle is never 0 and never names two open streams.
    for (;;) {
      if (next_ <= 0) next_ = 1;
      const StreamHandle handle = next_;
      next_ = handle == std::numeric_limits<StreamHandle>::max() ? 1 : handle + 1;
      if (streams_.emplace(handle, stream).second) return handle;
    }
  }

  std::shared_ptr<MemoryStream> Find(StreamHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = streams_.find(handle);
    return it == streams_.end() ? nullptr : it->second;
  }

  void Close(StreamHandle handle) {
    std::shared_ptr<MemoryStream> released;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto it = streams_.find(handle);
      if (it == streams_.end()) return;
      released = std::move(it->second);
      streams_.erase(it);
    }
    // `released` frees the data here, outside the lock, unless a concurrent
    // use still holds it.
  }

 private:
  std::mutex mutex_;
  std::unordered_map<StreamHandle, std::shared_ptr<MemoryStream>> streams_;
  StreamHandle next_ = 1;
};

// Never destroyed: threads still running while the process exits may use it.
StreamTable& Table() {
  static StreamTable* const table = new StreamTable;
  return *table;
}

constexpr std::size_t kLengthSize = 4;
constexpr std::size_t kMaxElement = std::numeric_limits<uint32_t>::max();

void PutLength(char* out, uint32_t length) {
  for (std::size_t k = 0; k < kLengthSize; ++k)
    out[k] = static_cast<char>((length >> (8 * k)) & 0xFFU);
}

uint32_t GetLength(const char* in) {
  uint32_t length = 0;
  for (std::size_t k = 0; k < kLengthSize; ++k)
    length |= static_cast<uint32_t>(static_cast<unsigned char>(in[k])) << (8 * k);
  return length;
}

bool IsLineStop(unsigned char b) { return b == 0x00 || b == 0x1A; }

// The bytes the array takes in the stream; false when an element's length
// does not fit its 4-byte field or the total cannot be addressed.
bool ArrayBytes(const ByteStringArray& array, std::size_t& total) {
  total = 0;
  const int count = ArrayCount(array);
  for (int k = 1; k <= count; ++k) {
    const std::size_t size = array[k].size();
    if (size > kMaxElement) return false;
    if (total > std::numeric_limits<std::size_t>::max() - kLengthSize - size) return false;
    total += kLengthSize + size;
  }
  return true;
}

// Writes the array, `total` bytes in all, at the position by copying it.
bool CopyWrite(MemoryStream& s, const ByteStringArray& array, std::size_t total) {
  if (total > std::numeric_limits<std::size_t>::max() - s.position) return false;
  const std::size_t end = s.position + total;
  if (!s.data.Extend(end)) return false;
  if (total == 0) return true;
  internal::Cursor out(s.data, s.position);
  const int count = ArrayCount(array);
  for (int k = 1; k <= count; ++k) {
    const ByteString& element = array[k];
    char length[kLengthSize];
    PutLength(length, static_cast<uint32_t>(element.size()));
    out.CopyIn(length, kLengthSize);
    out.CopyIn(element.data(), element.size());
  }
  s.position = end;
  return true;
}

bool IsAdoptable(const ByteString& element) {
  return element.size() >= internal::kStreamAdoptMinBytes;
}

// The bytes of the elements large enough to keep their own buffers.
std::size_t AdoptableBytes(const ByteStringArray& array) {
  std::size_t bytes = 0;
  const int count = ArrayCount(array);
  for (int k = 1; k <= count; ++k) {
    if (IsAdoptable(array[k])) bytes += array[k].size();
  }
  return bytes;
}

// Lays the array out as the replacement's pieces: the length fields and the
// small elements copied, the large elements adopted.
void AppendPieces(ByteStringArray& array, internal::RangeReplacement& replacement) {
  const int count = ArrayCount(array);
  for (int k = 1; k <= count; ++k) {
    ByteString& element = array[k];
    char length[kLengthSize];
    PutLength(length, static_cast<uint32_t>(element.size()));
    replacement.AppendCopy(std::string_view(length, kLengthSize));
    if (IsAdoptable(element)) {
      replacement.AppendAdopted(element);
    } else {
      replacement.AppendCopy(element);
    }
  }
}

// Writes the array, `total` bytes in all, at the position, keeping each large
// element's buffer as a segment of its own (and leaving the element empty).
// The array is unchanged unless the write succeeds.
bool MovingWrite(MemoryStream& s, ByteStringArray& array, std::size_t total) {
  if (total > std::numeric_limits<std::size_t>::max() - s.position) return false;
  const std::size_t adopted = AdoptableBytes(array);
  if (adopted == 0) return CopyWrite(s, array, total);
  const std::size_t end = s.position + total;
  internal::RangeReplacement replacement(s.data, s.position, end);
  // Moving the tail out costs a copy of it; past the size of what is adopted,
  // copying the elements in place is cheaper.
  if (replacement.TailBytes() > adopted) return CopyWrite(s, array, total);
  AppendPieces(array, replacement);
  if (!replacement.Prepare()) return false;
  replacement.Commit();
  s.position = end;
  return true;
}

// Where a line read from some offset ends: `end` after its last byte (a
// carriage return before it still to be dropped), `next` where the position
// goes.
struct LineEnd {
  std::size_t end;
  std::size_t next;
};

// Finds the end of the line starting at `begin`: a line feed (passed), a zero
// or 0x1A byte (not passed) or the end of the data.
LineEnd ScanLine(internal::SegmentedBuffer& data, std::size_t begin) {
  const std::size_t n = data.Size();
  internal::Cursor at(data, begin);
  while (at.Offset() < n) {
    const unsigned char b = at.Peek(0);
    if (b >= 0x80) {
      // A lead byte pairs with the next byte unless that is a zero byte or
      // missing; the pair never ends the line.
      at.Skip(at.Left() > 1 && at.Peek(1) != 0x00 ? 2 : 1);
      continue;
    }
    if (b == 0x0A) return {at.Offset(), at.Offset() + 1};
    if (IsLineStop(b)) return {at.Offset(), at.Offset()};
    at.Skip(1);
  }
  return {n, n};
}

// An element read, or one to be moved out of the segment it fills.
struct ReadElement {
  ByteString bytes;
  std::size_t segment = 0;
  bool whole = false;  // `bytes` is to come from segment `segment`
};

// Reads `count` elements from the cursor without changing the stream; with
// `take`, an element that is exactly one segment is only noted. False when
// the data runs out first or memory is short.
bool ReadAll(internal::Cursor& in, int count, bool take, std::vector<ReadElement>& read) {
  // Each length is checked against the data before its element is allocated.
  try {
    // Every element takes at least its 4 length bytes.
    read.reserve(std::min(static_cast<std::size_t>(count), in.Left() / kLengthSize));
    for (int k = 0; k < count; ++k) {
      if (in.Left() < kLengthSize) return false;
      char field[kLengthSize];
      in.CopyOut(field, kLengthSize);
      const std::size_t length = GetLength(field);
      if (in.Left() < length) return false;
      ReadElement& element = read.emplace_back();
      if (take && in.AtWholeSegment(length)) {
        element.segment = in.SegmentIndex();
        element.whole = true;
        in.Skip(length);
      } else {
        element.bytes = in.Take(length);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Reads ArrayCount(array) elements from the position. With `take`, an element
// that is exactly one segment is moved out of it, and on success the stream
// is left empty. Neither the array nor the stream changes unless all elements
// are read.
bool ReadElements(MemoryStream& s, ByteStringArray& array, bool take) {
  const int count = ArrayCount(array);
  internal::Cursor in(s.data, s.position);
  std::vector<ReadElement> read;
  if (!ReadAll(in, count, take, read)) return false;
  if (take) {
    std::vector<internal::Segment> segments = s.data.Release();
    for (ReadElement& element : read) {
      if (element.whole) element.bytes = std::move(segments[element.segment].bytes);
    }
    s.position = 0;
  } else {
    s.position = in.Offset();
  }
  for (int k = 0; k < count; ++k) array[k + 1] = std::move(read[static_cast<std::size_t>(k)].bytes);
  return true;
}

}  // namespace

StreamHandle OpenMemoryStream() { return Table().Open(); }

bool StreamWriteData(StreamHandle handle, const ByteStringArray& array) {
  const auto stream = Table().Find(handle);
  if (!stream) return false;
  std::size_t total = 0;
  if (!ArrayBytes(array, total)) return false;
  return CopyWrite(*stream, array, total);
}

bool StreamWriteData(StreamHandle handle, ByteStringArray&& array) {
  const auto stream = Table().Find(handle);
  if (!stream) return false;
  std::size_t total = 0;
  if (!ArrayBytes(array, total)) return false;
  return MovingWrite(*stream, array, total);
}

bool StreamReadData(StreamHandle handle, ByteStringArray& array) {
  const auto stream = Table().Find(handle);
  if (!stream) return false;
  return ReadElements(*stream, array, false);
}

bool StreamTakeData(StreamHandle handle, ByteStringArray& array) {
  const auto stream = Table().Find(handle);
  if (!stream) return false;
  return ReadElements(*stream, array, true);
}

bool StreamSeekToStart(StreamHandle handle) {
  const auto stream = Table().Find(handle);
  if (!stream) return false;
  stream->position = 0;
  return true;
}

bool StreamWriteText(StreamHandle handle, std::string_view text) {
  const auto stream = Table().Find(handle);
  if (!stream) return false;
  MemoryStream& s = *stream;
  if (!s.data.Write(s.position, text)) return false;
  s.position += text.size();
  return true;
}

Text StreamReadLine(StreamHandle handle) {
  const auto stream = Table().Find(handle);
  if (!stream) return {};
  MemoryStream& s = *stream;
  const std::size_t begin = s.position;
  auto [end, next] = ScanLine(s.data, begin);
  if (end > begin && internal::Cursor(s.data, end - 1).Peek(0) == 0x0D) --end;
  // The position moves only once the line is in hand.
  Text line = internal::Cursor(s.data, begin).Take(end - begin);
  s.position = next;
  return line;
}

bool StreamAtEnd(StreamHandle handle, bool textEnd) {
  const auto stream = Table().Find(handle);
  if (!stream) return true;
  MemoryStream& s = *stream;
  if (s.position >= s.data.Size()) return true;
  return textEnd && IsLineStop(internal::Cursor(s.data, s.position).Peek(0));
}

void CloseStream(StreamHandle handle) { Table().Close(handle); }

ByteString internal::StreamBytes(StreamHandle handle) {
  const auto stream = Table().Find(handle);
  if (!stream) return {};
  return Cursor(stream->data, 0).Take(stream->data.Size());
}

std::size_t internal::StreamSegmentCount(StreamHandle handle) {
  const auto stream = Table().Find(handle);
  return stream ? stream->data.Segments().size() : 0;
}

}  // namespace pellora
