// What the demo service learns from the system about how it was started: its
// arguments and its own folder. On Windows through the W functions, so that
// paths outside the ANSI code page (a user folder named "张三" on an English
// system) work.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pellora::demo {

// The arguments after the program's name: UTF-8 on Windows, the bytes as
// given elsewhere.
[[nodiscard]] std::vector<std::string> ProgramArguments(int argc, char* argv[]);

// An argument (as ProgramArguments gives it) as a path.
[[nodiscard]] std::filesystem::path ArgumentPath(const std::string& argument);

// The folder holding this program, or an empty path when it cannot be told.
[[nodiscard]] std::filesystem::path ProgramFolder(const char* argv0);

}  // namespace pellora::demo
