// Opens a file without any sharing and holds it, so that other programs can
// neither delete nor overwrite it, until told to stop or killed.
//
// file_locker.exe FILE [--ready FILE] [--stop FILE] [--max-seconds N] [--create]
//   --ready        file created once FILE is held
//   --stop         release FILE and exit as soon as this file exists
//   --max-seconds  release and exit after N seconds at the latest (default 300)
//   --create       create FILE when it does not exist
// Prints "LOCKED <file>" once held. Exit code 0; 2 when FILE cannot be opened
// (it also prints "FAILED <error>"), 3 for a missing FILE argument.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool Exists(const std::string& path) {
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: file_locker FILE [--ready FILE] [--stop FILE] [--max-seconds N] [--create]\n");
    return 3;
  }
  const std::string file = argv[1];
  std::string ready, stop;
  long maxSeconds = 300;
  bool create = false;
  for (int i = 2; i < argc; ++i) {
    std::string opt = argv[i];
    if (opt == "--create") create = true;
    else if (i + 1 < argc && opt == "--ready") ready = argv[++i];
    else if (i + 1 < argc && opt == "--stop") stop = argv[++i];
    else if (i + 1 < argc && opt == "--max-seconds") maxSeconds = std::atol(argv[++i]);
  }
  HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr,
                              create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    std::printf("FAILED %lu\n", GetLastError());
    std::fflush(stdout);
    return 2;
  }
  std::printf("LOCKED %s\n", file.c_str());
  std::fflush(stdout);
  if (!ready.empty()) {
    if (std::FILE* f = std::fopen(ready.c_str(), "wb")) std::fclose(f);
  }
  const DWORD start = GetTickCount();
  while (!Exists(stop) && static_cast<long>((GetTickCount() - start) / 1000) < maxSeconds) Sleep(50);
  CloseHandle(handle);
  return 0;
}
