// record_run: proves that it ran. Appends "NAME start show=N ARGS..." to the
// file named by the environment variable SATCHEL_RECORD_RUN (else
// record_run.log beside the program), waits RECORD_RUN_MS milliseconds
// (default 300) so that overlapping runs would interleave, then appends
// "NAME end". NAME is the program's own file name; N is the show state it
// was started with. Exit code 0, or the value of RECORD_RUN_EXIT.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Append(const std::string& file, const std::string& line) {
  // Another instance may hold the file for a moment: retry briefly.
  for (int attempt = 0; attempt < 50; ++attempt) {
    HANDLE h = CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      std::string text = line + "\r\n";
      DWORD written = 0;
      WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      CloseHandle(h);
      return;
    }
    Sleep(20);
  }
}

}  // namespace

int main(int argc, char** argv) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path = self;
  std::string name = path.substr(path.find_last_of('\\') + 1);
  const char* target = std::getenv("SATCHEL_RECORD_RUN");
  std::string file = target && *target ? target : path.substr(0, path.find_last_of('\\') + 1) + "record_run.log";

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;

  std::string line = name + " start show=" + std::to_string(show);
  for (int i = 1; i < argc; ++i) line += std::string(" [") + argv[i] + "]";
  Append(file, line);
  const char* ms = std::getenv("RECORD_RUN_MS");
  Sleep(ms ? static_cast<DWORD>(std::atoi(ms)) : 300);
  Append(file, name + " end");
  const char* code = std::getenv("RECORD_RUN_EXIT");
  return code ? std::atoi(code) : 0;
}
