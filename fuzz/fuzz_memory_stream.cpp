// Fuzzes the memory stream with a sequence of operations decided by the input,
// checked step by step against a naive model of one stream: a byte run and a
// position. The data mixes length-prefixed arrays (whose length fields the
// fuzzer can make huge or short) with text, so StreamReadData and
// StreamReadLine meet arbitrary bytes, zero and 0x1A bytes included. Large
// elements written by the moving StreamWriteData become buffers of their own
// inside the stream, so overwrites, line reads and takes also meet their
// boundaries.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "support/stream_model.h"
#include "values/internal/stream_segments.h"
#include "values/memory_stream.h"
#include "values/value_types.h"

namespace {

using namespace pellora;

using Model = testing::StreamModel;

// An element that is either short or large enough for the moving write to
// keep its buffer: a short pattern from the input, repeated.
std::string Element(FuzzedDataProvider& in) {
  std::string pattern = in.ConsumeRandomLengthString(16);
  if (!in.ConsumeBool() || pattern.empty()) return pattern;
  const size_t size = in.ConsumeIntegralInRange<size_t>(internal::kStreamAdoptMinBytes - 8,
                                                        internal::kStreamAdoptMinBytes * 2);
  std::string large;
  large.reserve(size);
  while (large.size() < size)
    large.append(pattern, 0, std::min(pattern.size(), size - large.size()));
  return large;
}

std::vector<std::string> Elements(const ByteStringArray& array) {
  std::vector<std::string> out;
  for (int k = 1; k <= ArrayCount(array); ++k) out.push_back(array[k]);
  return out;
}

// Checks that every operation on a handle that names no open stream does
// nothing harmful and reports what its contract says.
void CheckInvalidHandle(StreamHandle h) {
  ByteStringArray array(2);
  array[1] = "keep";
  FUZZ_CHECK(!StreamWriteData(h, array), "write through an invalid handle");
  FUZZ_CHECK(!StreamReadData(h, array) && array[1] == "keep" && ArrayCount(array) == 2,
             "read through an invalid handle changed the array");
  FUZZ_CHECK(!StreamSeekToStart(h), "seek through an invalid handle");
  FUZZ_CHECK(!StreamWriteText(h, "x"), "text write through an invalid handle");
  FUZZ_CHECK(StreamReadLine(h).empty(), "line from an invalid handle");
  FUZZ_CHECK(StreamAtEnd(h) && StreamAtEnd(h, true), "an invalid handle is not at its end");
  CloseStream(h);
}

// One stream and its model, driven by the input one operation at a time.
class Session {
 public:
  explicit Session(FuzzedDataProvider& in) : in_(in), h_(OpenMemoryStream()) {
    FUZZ_CHECK(h_ != 0, "a new stream has the handle 0");
  }

  // Runs the operation the input picks, then checks that stream and model
  // still agree.
  void Step() {
    switch (in_.ConsumeIntegralInRange<int>(0, 10)) {
      case 0:
        WriteArray();
        break;
      case 1:
        WriteText();
        break;
      case 2:
        WriteRawBytes();
        break;
      case 3:
        FUZZ_CHECK(StreamSeekToStart(h_), "StreamSeekToStart failed");
        model_.position = 0;
        break;
      case 4:
        ReadArray(/*take=*/false, in_.ConsumeIntegralInRange<int>(0, 9));
        break;
      case 5:
        FUZZ_CHECK(StreamReadLine(h_) == model_.ReadLine(), "StreamReadLine");
        break;
      case 6: {
        const bool textEnd = in_.ConsumeBool();
        FUZZ_CHECK(StreamAtEnd(h_, textEnd) == model_.AtEnd(textEnd), "StreamAtEnd");
        break;
      }
      case 7:  // close, check the dead handle, start afresh
        CloseStream(h_);
        CheckInvalidHandle(h_);
        h_ = OpenMemoryStream();
        model_ = Model{};
        break;
      case 8:  // a handle that was never opened (almost surely)
        CheckInvalidHandle(in_.ConsumeIntegralInRange<int>(INT32_MIN, -1));
        break;
      case 9:
        MoveArray();
        break;
      case 10:  // the last read before closing: empties the stream on success
        ReadArray(/*take=*/true, in_.ConsumeIntegralInRange<int>(0, 4));
        break;
    }
    // The line loop of the request worker must end however the data looks.
    FUZZ_CHECK(model_.AtEnd(false) == StreamAtEnd(h_, false), "StreamAtEnd drifted");
    if (model_.data.size() < 4096) {
      FUZZ_CHECK(internal::StreamBytes(h_) == model_.data, "stream bytes drifted from the model");
    }
  }

  // Checks the stream's bytes a last time and closes it, twice.
  void Finish() {
    FUZZ_CHECK(internal::StreamBytes(h_) == model_.data, "stream bytes differ from the model");
    CloseStream(h_);
    CloseStream(h_);
  }

 private:
  // An array of arbitrary elements.
  void WriteArray() {
    std::vector<std::string> elements(in_.ConsumeIntegralInRange<int>(0, 8));
    ByteStringArray array(static_cast<int>(elements.size()));
    for (size_t k = 0; k < elements.size(); ++k) {
      elements[k] = in_.ConsumeRandomLengthString(64);
      array[static_cast<int>(k) + 1] = elements[k];
    }
    FUZZ_CHECK(StreamWriteData(h_, array), "StreamWriteData failed");
    model_.WriteArray(elements);
  }

  // Text: any bytes but the zero byte, which a text cannot hold.
  void WriteText() {
    std::string text = in_.ConsumeRandomLengthString(128);
    for (char& c : text) {
      if (c == '\0') c = '\n';
    }
    FUZZ_CHECK(StreamWriteText(h_, text), "StreamWriteText failed");
    model_.Write(text);
  }

  // Four raw bytes, so length fields can announce anything.
  void WriteRawBytes() {
    std::string raw = in_.ConsumeBytesAsString(4);
    for (char& c : raw) {
      if (c == '\0') c = '\x1A';
    }
    FUZZ_CHECK(StreamWriteText(h_, raw), "StreamWriteText failed");
    model_.Write(raw);
  }

  // The moving write, large elements included.
  void MoveArray() {
    std::vector<std::string> elements(in_.ConsumeIntegralInRange<int>(0, 3));
    ByteStringArray array(static_cast<int>(elements.size()));
    for (size_t k = 0; k < elements.size(); ++k) {
      elements[k] = Element(in_);
      array[static_cast<int>(k) + 1] = elements[k];
    }
    FUZZ_CHECK(StreamWriteData(h_, std::move(array)), "moving StreamWriteData failed");
    for (int k = 1; k <= ArrayCount(array); ++k) {
      const std::string& left = array[k];
      FUZZ_CHECK(left.empty() || left == elements[static_cast<size_t>(k) - 1],
                 "moving StreamWriteData changed an element it kept");
    }
    model_.WriteArray(elements);
  }

  // A read (or, with `take`, the last read before closing, which empties the
  // stream on success) into an array that holds something already.
  void ReadArray(bool take, int count) {
    ByteStringArray array(count);
    for (int k = 1; k <= count; ++k) array[k] = "old" + std::to_string(k);
    const std::vector<std::string> before = Elements(array);
    std::vector<std::string> want;
    const bool ok = model_.ReadArray(static_cast<size_t>(count), want);
    if (take) {
      FUZZ_CHECK(StreamTakeData(h_, array) == ok, "StreamTakeData result");
      FUZZ_CHECK(Elements(array) == (ok ? want : before), "StreamTakeData elements");
      if (ok) model_ = Model{};
    } else {
      FUZZ_CHECK(StreamReadData(h_, array) == ok, "StreamReadData result");
      FUZZ_CHECK(Elements(array) == (ok ? want : before), "StreamReadData elements");
    }
  }

  FuzzedDataProvider& in_;
  StreamHandle h_;
  Model model_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Session session(in);
  for (int steps = 1; in.remaining_bytes() > 0 && steps < 200; ++steps) session.Step();
  session.Finish();
  return 0;
}
