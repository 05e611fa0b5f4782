// Arbitrary folder and entry names for the extraction path mapping: whatever
// is accepted must be plain components that stay below the output folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/extract_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('|');
  const std::string folder = split == std::string::npos ? std::string() : input.substr(0, split);
  const std::string name = split == std::string::npos ? input : input.substr(split + 1);
  try {
    const std::vector<std::string> parts = satchel::tool::SafeRelativePath(folder, name);
    if (parts.empty()) __builtin_trap();
    for (const std::string& p : parts) {
      if (p.empty() || p == "." || p == "..") __builtin_trap();
      for (const char c : p)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) __builtin_trap();
    }
  } catch (const satchel::tool::EUnsafePath&) {
  }
  return 0;
}
