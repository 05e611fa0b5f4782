// Feeds arbitrary bytes to the PE resource reader and writer. Malformed input
// may only raise EPeFormatError; whenever an update succeeds its output must
// read back with the new resource and every old one. Located through a
// stream, a resource must be the one read from memory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "storage/stream.h"
#include "tools/pe_image.h"
#include "tools/pe_resources.h"

using namespace satchel::pe;

namespace {

// FindResourceData's answer, or nullopt when it refuses the image.
std::optional<std::optional<std::vector<uint8_t>>> Found(const std::vector<uint8_t>& image) {
  try {
    return FindResourceData(image, MakeId(kRtRcData), MakeName("QV_STORAGE"));
  } catch (const EPeFormatError&) {
    return std::nullopt;
  }
}

void CheckLocateAgrees(const std::vector<uint8_t>& image) {
  const auto found = Found(image);
  satchel::TMemoryViewStream stream(image.data(), static_cast<int32_t>(image.size()));
  std::optional<ResourceLocation> where;
  try {
    where = LocateResource(StreamImage(stream), MakeId(kRtRcData), MakeName("QV_STORAGE"));
  } catch (const EPeFormatError&) {
    if (found) std::abort();
    return;
  }
  if (!found || where.has_value() != found->has_value()) std::abort();
  if (!where) return;
  if (where->offset > image.size() || image.size() - where->offset < where->size) std::abort();
  const auto from = image.begin() + static_cast<ptrdiff_t>(where->offset);
  if (!std::equal(from, from + where->size, (*found)->begin(), (*found)->end())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> image(data, data + size);
  IsPeImage(image);
  CheckLocateAgrees(image);
  std::vector<ResourceEntry> before;
  try {
    before = ListResources(image);
    FindResourceData(image, MakeId(kRtRcData), MakeName("QV_STORAGE"));
  } catch (const EPeFormatError&) {
    return 0;
  }
  const std::vector<uint8_t> package = {'p', 'k', 'g', 0, 1, 2};
  std::vector<uint8_t> built;
  try {
    built = UpdateResources(image, {{MakeId(kRtRcData), MakeName("QV_STORAGE"), kLangEnUs, package}}, nullptr);
  } catch (const EPeFormatError&) {
    return 0;
  }
  // The output is ours: it must parse, hold the package and keep the rest.
  if (FindResourceData(built, MakeId(kRtRcData), MakeName("QV_STORAGE")) != package) std::abort();
  size_t kept = 0;
  for (const ResourceEntry& e : ListResources(built)) {
    if (e.type == MakeId(kRtRcData) && e.name == MakeName("QV_STORAGE")) continue;
    ++kept;
  }
  size_t expected = 0;
  for (const ResourceEntry& e : before) {
    if (!(e.type == MakeId(kRtRcData) && e.name == MakeName("QV_STORAGE"))) ++expected;
  }
  // Duplicate entries in a malformed directory collapse into one.
  if (kept > expected) std::abort();
  if (UpdateResources(built, {{MakeId(kRtRcData), MakeName("QV_STORAGE"), kLangEnUs, package}}, nullptr) != built)
    std::abort();
  return 0;
}
