#include "app/debug_protocol.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pellora
