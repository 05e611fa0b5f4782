// plain_inflate: the reference for the stub's extraction speed. Reads a raw
// package stream (satchel build --package-only), and for every entry reads
// its stored bytes into memory, inflates them with zlib's inflate() (or
// copies them when stored) and writes the file under OUTDIR by its entry
// name, with plain Win32 file calls and no stream layers.
//   plain_inflate.exe PACKAGE OUTDIR
// Prints "entries N bytes M" and exits 0; 1 on any error.
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "storage/stream.h"
#include "stub/package_header.h"

namespace {

bool ReadAll(HANDLE file, void* buffer, DWORD count) {
  char* at = static_cast<char*>(buffer);
  while (count > 0) {
    DWORD got = 0;
    if (!ReadFile(file, at, count, &got, nullptr) || got == 0) return false;
    at += got;
    count -= got;
  }
  return true;
}

bool WriteAll(HANDLE file, const void* buffer, DWORD count) {
  DWORD written = 0;
  return WriteFile(file, buffer, count, &written, nullptr) && written == count;
}

void MakeParents(const std::string& path) {
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: plain_inflate PACKAGE OUTDIR\n");
    return 1;
  }
  HANDLE package = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (package == INVALID_HANDLE_VALUE) return 1;

  // The header and message table: the first 1 MB holds them in practice;
  // their size tells where the data begins.
  std::vector<uint8_t> head(1 << 20);
  DWORD got = 0;
  ReadFile(package, head.data(), static_cast<DWORD>(head.size()), &got, nullptr);
  satchel::TMemoryViewStream headStream(head.data(), static_cast<int32_t>(got));
  satchel::TQVHeaderSL header;
  if (!header.LoadFromStream(headStream)) return 1;
  satchel::ReadMessageTable(headStream);
  SetFilePointer(package, headStream.GetPosition(), nullptr, FILE_BEGIN);

  const std::string outDir = argv[2];
  std::vector<uint8_t> out(61440);
  long long total = 0;
  for (const satchel::TFileInfo& entry : header.Entries) {
    std::unique_ptr<uint8_t[]> stored(new uint8_t[entry.StoredSize > 0 ? entry.StoredSize : 1]);
    if (!ReadAll(package, stored.get(), static_cast<DWORD>(entry.StoredSize))) return 1;
    std::string path = outDir + "\\" + entry.Name;
    MakeParents(path);
    HANDLE target = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE) return 1;
    if (!entry.Compressed) {
      if (!WriteAll(target, stored.get(), static_cast<DWORD>(entry.StoredSize))) return 1;
      total += entry.StoredSize;
    } else {
      z_stream z = {};
      if (inflateInit(&z) != Z_OK) return 1;
      z.next_in = stored.get();
      z.avail_in = static_cast<uInt>(entry.StoredSize);
      int status = Z_OK;
      while (status != Z_STREAM_END) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) return 1;
        DWORD produced = static_cast<DWORD>(out.size() - z.avail_out);
        if (!WriteAll(target, out.data(), produced)) return 1;
        total += produced;
      }
      inflateEnd(&z);
    }
    CloseHandle(target);
  }
  CloseHandle(package);
  std::printf("entries %u bytes %lld\n", static_cast<unsigned>(header.Entries.size()), total);
  return 0;
}
