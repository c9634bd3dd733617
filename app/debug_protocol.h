// The debug remote control (PELLORA_DEBUG=1), shared by both front-ends: its
// switch, its lines and how they are written; debug_hook.h describes the
// protocol.
#pragma once

#include <string>
#include <string_view>

namespace pellora {

// True when the environment variable PELLORA_DEBUG is exactly "1".
[[nodiscard]] bool DebugEnabled();

// Writes `line` and a line feed to stdout and flushes it at once.
void PrintDebugLine(std::string_view line);

// "log " + `utf8` with "\\" for a backslash and "\n" for a line feed; CR LF
// and a lone CR count as one line feed.
[[nodiscard]] std::string DebugLogLine(std::string_view utf8);

// "shown <x> <y> <width> <height>".
[[nodiscard]] std::string DebugShownLine(int x, int y, int width, int height);

enum class DebugCommandKind { kNone, kType, kClick, kEsc, kClose };

struct DebugCommand {
  DebugCommandKind kind = DebugCommandKind::kNone;
  std::string text;  // for kType: the text to type (UTF-8)
};

// One command line, carriage returns ignored; kNone for anything else.
[[nodiscard]] DebugCommand ParseDebugCommand(std::string_view line);

}  // namespace pellora
