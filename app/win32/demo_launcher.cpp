// pellora-demo.exe: tries Pellora out without a lookup service of one's own.
// Starts the demo lookup service next to it on a free port of 127.0.0.1 with
// the installed made-up accounts, opens the program pointed at it
// (PELLORA_LOOKUP_HOST), and stops the service when the program ends. Both
// live in a job object that ends them when the launcher itself ends, however
// that happens. Exit status: the program's, or 1 when something
// could not be started (after a message box saying what).
#include <windows.h>

#include <string>

namespace {

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L".";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

int Fail(const std::wstring& what) {
  MessageBoxW(nullptr, what.c_str(), L"Pellora demo", MB_OK | MB_ICONERROR);
  return 1;
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Reads the service's output until its "listening on 127.0.0.1:<port>" line;
// the port, or 0 when the output ends first.
int ReadPort(HANDLE output) {
  std::string seen;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    seen.append(buffer, got);
    const std::string marker = "listening on 127.0.0.1:";
    const size_t at = seen.find(marker);
    if (at == std::string::npos) continue;
    size_t end = at + marker.size();
    int port = 0;
    while (end < seen.size() && seen[end] >= '0' && seen[end] <= '9') {
      port = port * 10 + (seen[end] - '0');
      if (port > 65535) return 0;
      ++end;
    }
    if (end < seen.size()) return port;  // the whole number has arrived
  }
  return 0;
}

struct Watch {
  HANDLE output;
  int port = 0;
};

DWORD WINAPI WatchOutput(void* argument) {
  auto* watch = static_cast<Watch*>(argument);
  watch->port = ReadPort(watch->output);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int show) {
  const std::wstring folder = ProgramFolder();
  const std::wstring service = folder + L"\\pellora-demo-service.exe";
  const std::wstring program = folder + L"\\pellora.exe";
  const std::wstring data = folder + L"\\..\\share\\pellora\\demo-accounts.tsv";

  // The service ends with the launcher: its job is closed when we end.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return Fail(L"Cannot make a pipe.");
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = nothing;
  start.hStdOutput = writeEnd;
  start.hStdError = writeEnd;
  // The installed accounts; in a build folder there are none, and the
  // service uses the ones of the source tree it was built from.
  std::wstring command = Quoted(service) + L" --port 0";
  const DWORD dataAttributes = GetFileAttributesW(data.c_str());
  if (dataAttributes != INVALID_FILE_ATTRIBUTES && !(dataAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    command += L" --data " + Quoted(data);
  }
  PROCESS_INFORMATION serviceProcess = {};
  if (!CreateProcessW(service.c_str(), command.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, folder.c_str(), &start,
                      &serviceProcess)) {
    return Fail(L"Cannot start " + service + L".");
  }
  if (job != nullptr) AssignProcessToJobObject(job, serviceProcess.hProcess);
  ResumeThread(serviceProcess.hThread);
  CloseHandle(serviceProcess.hThread);
  CloseHandle(writeEnd);  // the pipe ends when the service's copy closes
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);

  // The service prints its port once it listens; give it ten seconds.
  Watch watch{readEnd};
  HANDLE watcher = CreateThread(nullptr, 0, WatchOutput, &watch, 0, nullptr);
  if (watcher == nullptr || WaitForSingleObject(watcher, 10000) != WAIT_OBJECT_0 ||
      watch.port == 0) {
    TerminateProcess(serviceProcess.hProcess, 1);
    return Fail(L"The demo lookup service did not start.");
  }
  CloseHandle(watcher);

  const std::wstring host = L"127.0.0.1:" + std::to_wstring(watch.port);
  SetEnvironmentVariableW(L"PELLORA_LOOKUP_HOST", host.c_str());
  STARTUPINFOW programStart = {};
  programStart.cb = sizeof programStart;
  programStart.dwFlags = STARTF_USESHOWWINDOW;
  programStart.wShowWindow = static_cast<WORD>(show);
  // The launcher's own standard handles, where it has any (started from a
  // console or a script), go on to the program: its debug remote control
  // (PELLORA_DEBUG=1) works through the launcher too.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  const bool passHandles = input != nullptr && input != INVALID_HANDLE_VALUE && output != nullptr &&
                           output != INVALID_HANDLE_VALUE;
  if (passHandles) {
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
      SetHandleInformation(error, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    programStart.dwFlags |= STARTF_USESTDHANDLES;
    programStart.hStdInput = input;
    programStart.hStdOutput = output;
    programStart.hStdError = error;
  }
  std::wstring programCommand = Quoted(program);
  PROCESS_INFORMATION programProcess = {};
  if (!CreateProcessW(program.c_str(), programCommand.data(), nullptr, nullptr, passHandles,
                      CREATE_SUSPENDED, nullptr, folder.c_str(), &programStart, &programProcess)) {
    TerminateProcess(serviceProcess.hProcess, 1);
    return Fail(L"Cannot start " + program + L".");
  }
  // In the job too: a launcher ended from outside takes the program with it,
  // as the shell launcher on Linux does on a signal.
  if (job != nullptr) AssignProcessToJobObject(job, programProcess.hProcess);
  ResumeThread(programProcess.hThread);
  CloseHandle(programProcess.hThread);
  WaitForSingleObject(programProcess.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(programProcess.hProcess, &status);

  TerminateProcess(serviceProcess.hProcess, 0);
  WaitForSingleObject(serviceProcess.hProcess, 5000);
  return static_cast<int>(status);
}
