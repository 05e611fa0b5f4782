// Listens on a mailslot as the log viewer would and prints one line per
// record it receives:
//   RECORD size=<bytes> kind=<n> thread=<id> source=<text> extra=<text> line=<text>
//
// mailslot_listener.exe [--name NAME] [--count N] [--idle-ms MS] [--ready FILE]
//                       [--stop FILE] [--out FILE]
//   --name     mailslot name (default \\.\mailslot\_kvLogView_Internal)
//   --count    exit after N records (default: no limit)
//   --idle-ms  exit when nothing arrived for MS milliseconds (default 10000)
//   --ready    file created once the mailslot exists (start the writer after it)
//   --stop     exit as soon as this file exists
//   --out      also append every line to this file
// Exit code 0, or 2 when the mailslot cannot be created.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t U32At(const std::vector<char>& r, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, r.data() + at, 4);
  return v;
}

void Emit(const std::string& line, const std::string& outFile) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (outFile.empty()) return;
  if (std::FILE* f = std::fopen(outFile.c_str(), "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::string Describe(const std::vector<char>& r) {
  char head[128];
  std::snprintf(head, sizeof head, "RECORD size=%u", static_cast<unsigned>(r.size()));
  std::string text = head;
  if (r.size() < 25) return text + " malformed";
  const uint32_t s = U32At(r, 16), e = U32At(r, 20);
  if (24ull + s + e + 1 > r.size()) return text + " malformed";
  std::snprintf(head, sizeof head, " kind=%d thread=%u", static_cast<int32_t>(U32At(r, 12)),
                static_cast<unsigned>(U32At(r, 8)));
  text += head;
  text += " source=" + std::string(r.data() + 24, s);
  text += " extra=" + std::string(r.data() + 24 + s, e);
  text += " line=" + std::string(r.data() + 24 + s + e, r.size() - 25 - s - e);
  return text;
}

bool Exists(const std::string& path) {
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = "\\\\.\\mailslot\\_kvLogView_Internal", ready, stop, out;
  long count = 0, idleMs = 10000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--name") name = argv[i + 1];
    else if (opt == "--count") count = std::atol(argv[i + 1]);
    else if (opt == "--idle-ms") idleMs = std::atol(argv[i + 1]);
    else if (opt == "--ready") ready = argv[i + 1];
    else if (opt == "--stop") stop = argv[i + 1];
    else if (opt == "--out") out = argv[i + 1];
  }
  HANDLE slot = CreateMailslotA(name.c_str(), 0, 100, nullptr);
  if (slot == INVALID_HANDLE_VALUE) {
    std::printf("FAILED %lu\n", GetLastError());
    return 2;
  }
  if (!ready.empty()) {
    if (std::FILE* f = std::fopen(ready.c_str(), "wb")) std::fclose(f);
  }
  long received = 0;
  DWORD lastActivity = GetTickCount();
  while ((count == 0 || received < count) && !Exists(stop)) {
    DWORD next = 0, pending = 0;
    if (!GetMailslotInfo(slot, nullptr, &next, &pending, nullptr)) break;
    if (next == MAILSLOT_NO_MESSAGE) {
      if (static_cast<long>(GetTickCount() - lastActivity) >= idleMs) break;
      Sleep(50);
      continue;
    }
    std::vector<char> record(next);
    DWORD got = 0;
    if (!ReadFile(slot, record.data(), next, &got, nullptr)) break;
    record.resize(got);
    Emit(Describe(record), out);
    ++received;
    lastActivity = GetTickCount();
  }
  CloseHandle(slot);
  return 0;
}
