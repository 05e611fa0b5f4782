// Opens arbitrary bytes as a storage file and extracts every entry it lists.
// Whatever the bytes, the storage must answer a code or raise a clean error.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "storage/stg.h"
#include "storage/stream.h"

namespace {

std::string Folder() {
  static std::string folder = [] {
    char pattern[] = "/tmp/satchel-stg-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace satchel;
  const std::string file = Folder() + "/input.stg";
  const std::string target = Folder() + "/entry.out";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  // Both passwords the seeds use, so protected seeds get past the check.
  for (const char* password : {"", "fuzz password"}) {
    TStgHandle handle = nullptr;
    try {
      if (StgOpen(file, password, handle) != stgOk) continue;
    } catch (const std::exception&) {
      continue;
    }
    TStgEntryInfo info;
    TStgSearchRec search;
    StgFindFirst(handle, &search, info);
    StgFindClose(handle, info);
    const size_t count = handle->Directory().size();
    for (size_t i = 0; i < count && i < 8; ++i) {
      StgExtract(handle, handle->Directory()[i].second->Id(), target);
      std::remove(target.c_str());
    }
    StgClose(handle);
    break;
  }
  return 0;
}
