// ICU's windows-936-2000 and windows-950-2000 converters, whose tables equal
// the Windows code pages 936 and 950, with errors stopping the conversion so
// that an unassigned sequence is seen as such.
#include <unicode/ucnv.h>

#include "codepage/internal/system_converter.h"

namespace pellora::internal {

struct SystemConverter::State {
  struct Closer {
    void operator()(UConverter* converter) const noexcept { ucnv_close(converter); }
  };
  std::unique_ptr<UConverter, Closer> converter;
};

SystemConverter::SystemConverter(CodePage codePage) : state_(std::make_unique<State>()) {
  const char* name = codePage == CodePage::kGbk ? "windows-936-2000" : "windows-950-2000";
  UErrorCode status = U_ZERO_ERROR;
  state_->converter.reset(ucnv_open(name, &status));
  if (U_FAILURE(status)) {
    state_->converter.reset();
    return;
  }
  ucnv_setToUCallBack(state_->converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &status);
  ucnv_setFromUCallBack(state_->converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr,
                        nullptr, &status);
  if (U_FAILURE(status)) state_->converter.reset();
}

SystemConverter::~SystemConverter() = default;

std::optional<char16_t> SystemConverter::Decode(std::string_view bytes) const {
  UConverter* converter = state_->converter.get();
  if (converter == nullptr) return std::nullopt;
  ucnv_resetToUnicode(converter);
  UChar units[4];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      ucnv_toUChars(converter, units, 4, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status) || length != 1) return std::nullopt;
  return units[0];
}

std::optional<uint16_t> SystemConverter::Encode(char16_t unit) const {
  UConverter* converter = state_->converter.get();
  if (converter == nullptr) return std::nullopt;
  ucnv_resetFromUnicode(converter);
  const UChar source = unit;
  char bytes[8];
  UErrorCode status = U_ZERO_ERROR;
  // A default-ignorable character without a form (U+200B) gives no bytes and
  // no error: it counts as having no form.
  const int32_t length = ucnv_fromUChars(converter, bytes, sizeof bytes, &source, 1, &status);
  if (U_FAILURE(status) || length < 1 || length > 2) return std::nullopt;
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (length == 1) return first;
  return static_cast<uint16_t>(first << 8 | static_cast<unsigned char>(bytes[1]));
}

}  // namespace pellora::internal
