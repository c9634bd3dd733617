#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>

#include "support/system_codepage.h"

namespace pellora::testing {
namespace {

struct Closer {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, Closer>;

// ICU's own callbacks drop an unmappable invisible character (U+200B)
// without a trace; the platform writes "?" for it.
void WriteQuestionMark(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                       UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, "?", 1, 0, status);
}

ConverterPtr Open(int codePage) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(
      ucnv_open(codePage == 936 ? "windows-936-2000" : "windows-950-2000", &status));
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter.get(), WriteQuestionMark, nullptr, nullptr, nullptr, &status);
  ucnv_setFallback(converter.get(), true);  // best fit, as the platform writes
  return converter;
}

}  // namespace

std::u16string SystemToUtf16(int codePage, std::string_view bytes) {
  const ConverterPtr converter = Open(codePage);
  std::u16string out(bytes.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int n = ucnv_toUChars(converter.get(), out.data(), static_cast<int>(out.size()),
                              bytes.data(), static_cast<int>(bytes.size()), &status);
  out.resize(U_SUCCESS(status) ? n : 0);
  return out;
}

std::string SystemFromUtf16(int codePage, std::u16string_view units) {
  const ConverterPtr converter = Open(codePage);
  std::string out(units.size() * 2 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int n = ucnv_fromUChars(converter.get(), out.data(), static_cast<int>(out.size()),
                                units.data(), static_cast<int>(units.size()), &status);
  out.resize(U_SUCCESS(status) ? n : 0);
  return out;
}

}  // namespace pellora::testing
