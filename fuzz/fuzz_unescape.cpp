// Fuzzes UnescapeText on any bytes: it never fails, its result never holds a
// zero byte, a text without anything to decode comes back unchanged (line
// breaks included), percent and \u escapes of ASCII characters decode to those
// characters, a decoded zero character ends the result, and plain text put in
// front of a text changes nothing behind it (so every fast-path block boundary
// falls everywhere).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "lookup/markers/unescape.h"

namespace {

// Printable ASCII with nothing for the decoder to act on.
bool Inert(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7E || c == '\\' || c == '\'' || c == '%') return false;
  }
  return s.find("{$}") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int mode = in.ConsumeIntegralInRange<int>(0, 4);
  const int zero = in.ConsumeIntegralInRange<int>(0, 4);
  const int shift = in.ConsumeIntegralInRange<int>(1, 48);
  std::string text = in.ConsumeRemainingBytesAsString();
  const std::string decoded = pellora::UnescapeText(text);
  FUZZ_CHECK(decoded.find('\0') == std::string::npos, "a zero byte in the result");

  if (mode == 0 && Inert(text)) {
    FUZZ_CHECK(decoded == text, "a text with nothing to decode changed");
  }
  if (mode == 1 && Inert(text)) {
    // Each inert character written as %XX and as \u00XX comes back as itself.
    std::string percent, unicode;
    for (unsigned char c : text) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      percent += buf;
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      unicode += buf;
    }
    FUZZ_CHECK(pellora::UnescapeText(percent) == text, "%XX escapes of ASCII");
    FUZZ_CHECK(pellora::UnescapeText(unicode) == text, "\\u escapes of ASCII");
  }
  if (mode == 2 && Inert(text)) {
    // Line breaks come back as they were: CR LF pairs, and lone line feeds
    // and carriage returns after the first byte too.
    for (const char* lineBreak : {"\r\n", "\n", "\r"}) {
      const std::string joined = "x" + text + lineBreak + text;
      FUZZ_CHECK(pellora::UnescapeText(joined) == joined, "a line break changed the text");
    }
  }
  if (mode == 3 && Inert(text)) {
    // Whatever follows a decoded zero character is cut off, the rest of the
    // reply itself included.
    static const char* const kZeros[] = {"\\0", "\\x00", "%00", "\\u0000", "%u0000"};
    const std::string joined = text + kZeros[zero] + "\\u4e2d%41" + text + "\\";
    FUZZ_CHECK(pellora::UnescapeText(joined) == text, "text went on after a zero character");
  }
  if (mode == 4 && (text.empty() || text[0] != '\r')) {
    // Only a carriage return that starts the text is dropped; anything else
    // decodes the same after plain text.
    const std::string prefix(static_cast<std::size_t>(shift), 'a');
    FUZZ_CHECK(pellora::UnescapeText(prefix + text) == prefix + decoded,
               "plain text in front changed what followed");
  }
  return 0;
}
