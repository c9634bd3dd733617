#include "app/debug_protocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pellora {

bool DebugEnabled() {
  const char* flag = std::getenv("PELLORA_DEBUG");
  return flag != nullptr && std::strcmp(flag, "1") == 0;
}

void PrintDebugLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string DebugLogLine(std::string_view utf8) {
  std::string line = "log ";
  line.reserve(line.size() + utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '\\') {
      line += "\\\\";
    } else if (c == '\r') {
      line += "\\n";
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  return line;
}

std::string DebugShownLine(int x, int y, int width, int height) {
  return "shown " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) +
         " " + std::to_string(height);
}

DebugCommand ParseDebugCommand(std::string_view line) {
  std::string plain;
  for (const char c : line) {
    if (c != '\r') plain += c;
  }
  DebugCommand command;
  if (plain.rfind("type ", 0) == 0) {
    command.kind = DebugCommandKind::kType;
    command.text = plain.substr(5);
  } else if (plain == "click") {
    command.kind = DebugCommandKind::kClick;
  } else if (plain == "esc") {
    command.kind = DebugCommandKind::kEsc;
  } else if (plain == "close") {
    command.kind = DebugCommandKind::kClose;
  }
  return command;
}

}  // namespace pellora
