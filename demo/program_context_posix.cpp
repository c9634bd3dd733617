#include <system_error>

#include "demo/program_context.h"

namespace pellora::demo {

std::vector<std::string> ProgramArguments(int argc, char* argv[]) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::filesystem::path ArgumentPath(const std::string& argument) { return argument; }

// /proc/self/exe where the system has it (Linux), which also holds when the
// program was found through PATH; elsewhere argv[0] made absolute, which is
// right whenever argv[0] names the program by a path.
std::filesystem::path ProgramFolder(const char* argv0) {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) {
    if (argv0 == nullptr) return {};
    const std::filesystem::path given = argv0;
    if (!given.has_parent_path()) return {};  // found through PATH: folder unknown
    program = std::filesystem::absolute(given, error);
    if (error) return {};
  }
  return program.parent_path();
}

}  // namespace pellora::demo
