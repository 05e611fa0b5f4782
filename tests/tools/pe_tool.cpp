// pe_tool: a small native driver of the PE resource writer for the
// end-to-end tests (built by the test script itself, before the satchel
// builder can embed packages).
//   pe_tool embed IN OUT TYPE:NAME=FILE...   add or replace RCDATA-like resources
//   pe_tool list FILE                        one line per resource: TYPE NAME LANG SIZE FNV
//   pe_tool sign IN OUT                      append a fabricated certificate table
//   pe_tool hash FILE                        SIZE FNV of a whole file
// TYPE and NAME are numbers or names. Exit 0 on success, 1 on a bad image.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/pe_resources.h"

namespace {

using namespace satchel::pe;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw satchel::ESatchelError("cannot open " + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw satchel::ESatchelError("cannot write " + path);
}

ResId ParseId(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
    return MakeId(static_cast<uint16_t>(std::stoul(text)));
  return MakeName(text);
}

// The same 32-bit FNV-1a as res_probe, so that the two listings compare.
uint32_t Fnv1a(const std::vector<uint8_t>& data) {
  uint32_t hash = 2166136261u;
  for (uint8_t b : data) hash = (hash ^ b) * 16777619u;
  return hash;
}

int Embed(int argc, char** argv) {
  std::vector<ResourceUpdate> updates;
  for (int i = 4; i < argc; ++i) {
    const std::string spec = argv[i];
    const size_t colon = spec.find(':');
    const size_t equals = spec.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon)
      throw satchel::ESatchelError("expected TYPE:NAME=FILE, got " + spec);
    updates.push_back({ParseId(spec.substr(0, colon)), ParseId(spec.substr(colon + 1, equals - colon - 1)), kLangEnUs,
                       ReadFile(spec.substr(equals + 1))});
  }
  bool dropped = false;
  WriteFile(argv[3], UpdateResources(ReadFile(argv[2]), updates, &dropped));
  if (dropped) std::printf("signature dropped\n");
  return 0;
}

int List(const char* path) {
  for (const ResourceEntry& e : ListResources(ReadFile(path))) {
    std::printf("res %s %s %u %zu %08x\n", ToString(e.type).c_str(), ToString(e.name).c_str(), e.lang, e.data.size(),
                Fnv1a(e.data));
  }
  return 0;
}

int Sign(const char* in, const char* out) {
  std::vector<uint8_t> image = ReadFile(in);
  if (!IsPeImage(image)) throw EPeFormatError(std::string(in) + " is not a PE image");
  const size_t pe = image[0x3c] | (image[0x3d] << 8) | (image[0x3e] << 16) | (size_t{image[0x3f]} << 24);
  const size_t opt = pe + 24;
  const size_t dirs = opt + ((image.at(opt) | (image.at(opt + 1) << 8)) == 0x20b ? 112 : 96);
  while (image.size() % 8) image.push_back(0);
  const uint32_t at = static_cast<uint32_t>(image.size());
  const std::string blob = "fabricated certificate for tests";
  const uint32_t length = static_cast<uint32_t>(8 + blob.size());
  for (uint32_t v : {length, 0x00020200u}) {
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  image.insert(image.end(), blob.begin(), blob.end());
  for (int i = 0; i < 4; ++i) {
    image.at(dirs + 32 + i) = static_cast<uint8_t>(at >> (8 * i));
    image.at(dirs + 36 + i) = static_cast<uint8_t>(length >> (8 * i));
  }
  WriteFile(out, image);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "embed" && argc >= 4) return Embed(argc, argv);
    if (command == "list" && argc == 3) return List(argv[2]);
    if (command == "sign" && argc == 4) return Sign(argv[2], argv[3]);
    if (command == "hash" && argc == 3) {
      const std::vector<uint8_t> data = ReadFile(argv[2]);
      std::printf("%zu %08x\n", data.size(), Fnv1a(data));
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pe_tool: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: pe_tool embed IN OUT TYPE:NAME=FILE... | list FILE | sign IN OUT | hash FILE\n");
  return 2;
}
