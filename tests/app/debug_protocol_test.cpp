#include "app/debug_protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace pellora {
namespace {

TEST(DebugProtocolTest, LogLinesEscapeBackslashesAndLineBreaks) {
  struct Case {
    std::string_view text, line;
  };
  const Case cases[] = {
      {"", "log "},
      {"a\r\nb", "log a\\nb"},
      {"a\nb", "log a\\nb"},
      {"a\rb", "log a\\nb"},
      {"a\r\n\r\n", "log a\\n\\n"},
      {"c:\\n", "log c:\\\\n"},
      {"\xe5\xbc\xa0", "log \xe5\xbc\xa0"},
  };
  for (const Case& c : cases) EXPECT_EQ(DebugLogLine(c.text), c.line) << c.text;
}

TEST(DebugProtocolTest, CommandsAreParsedAndAnythingElseIsIgnored) {
  struct Case {
    std::string_view line;
    DebugCommandKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"type 13800138000", DebugCommandKind::kType, "13800138000"},
      {"type 138\r", DebugCommandKind::kType, "138"},
      {"type ", DebugCommandKind::kType, ""},
      {"type  a b ", DebugCommandKind::kType, " a b "},
      {"click", DebugCommandKind::kClick, ""},
      {"click\r", DebugCommandKind::kClick, ""},
      {"esc", DebugCommandKind::kEsc, ""},
      {"close", DebugCommandKind::kClose, ""},
      {"", DebugCommandKind::kNone, ""},
      {"typo", DebugCommandKind::kNone, ""},
      {"click now", DebugCommandKind::kNone, ""},
      {"CLOSE", DebugCommandKind::kNone, ""},
  };
  for (const Case& c : cases) {
    const DebugCommand command = ParseDebugCommand(c.line);
    EXPECT_EQ(command.kind, c.kind) << c.line;
    EXPECT_EQ(command.text, c.text) << c.line;
  }
  EXPECT_EQ(DebugShownLine(313, 221, 398, 325), "shown 313 221 398 325");
}

// Sets PELLORA_DEBUG (or removes it, for nullopt).
void SetDebugVariable(const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s("PELLORA_DEBUG", value ? value->c_str() : "");
#else
  if (value) {
    setenv("PELLORA_DEBUG", value->c_str(), 1);
  } else {
    unsetenv("PELLORA_DEBUG");
  }
#endif
}

TEST(DebugProtocolTest, SwitchedOnOnlyByExactlyOne) {
  struct Case {
    std::optional<std::string> value;
    bool enabled;
  };
  const Case cases[] = {
      {std::nullopt, false}, {"1", true}, {"0", false}, {"", false}, {"1 ", false}, {"true", false},
  };
  for (const Case& c : cases) {
    SetDebugVariable(c.value);
    EXPECT_EQ(DebugEnabled(), c.enabled) << c.value.value_or("(unset)");
  }
  SetDebugVariable(std::nullopt);
}

}  // namespace
}  // namespace pellora
