// Reading and rewriting the resource section of a Windows PE image, natively.
// The builder embeds a package into a copy of the stub as RCDATA resources;
// the inspectors read it back. No Windows API is involved: the resource
// directory tree is parsed and rebuilt here, bounds-checked throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/errors.h"

namespace satchel::pe {

class ImageSource;

// A resource type or name: a number, or a string (stored uppercase, as the
// resource compiler and FindResource treat names case-insensitively).
struct ResId {
  uint16_t id = 0;
  std::string name;
  bool IsName() const { return !name.empty(); }
};

constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtDialog = 5;
constexpr uint16_t kRtRcData = 10;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtVersion = 16;
constexpr uint16_t kRtManifest = 24;
constexpr uint16_t kLangEnUs = 1033;

ResId MakeId(uint16_t id);
// Uppercases the name (ASCII), as Windows does for resource names.
ResId MakeName(const std::string& name);
bool operator==(const ResId& a, const ResId& b);
bool operator!=(const ResId& a, const ResId& b);
// "#10" for numbers, the name otherwise.
std::string ToString(const ResId& id);

struct ResourceUpdate {
  ResId type;
  ResId name;
  uint16_t lang = kLangEnUs;
  std::vector<uint8_t> data;
};

// One leaf of the resource tree.
struct ResourceEntry {
  ResId type;
  ResId name;
  uint16_t lang = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

class EPeFormatError : public ESatchelError {
 public:
  using ESatchelError::ESatchelError;
};

// True when the image carries the MZ and PE signatures at sane offsets.
bool IsPeImage(const std::vector<uint8_t>& image);
bool IsPeImage(const ImageSource& image);

// Where a resource's data lies in the file. offset is 0 when size is 0.
struct ResourceLocation {
  uint64_t offset = 0;
  uint32_t size = 0;
};

// The resource (type, name), first language found; nullopt when absent.
// Reads only the headers and the resource directory, so the data of a large
// image on disk is never loaded. The data lies inside the image, checked.
// Throws EPeFormatError on a malformed image.
std::optional<ResourceLocation> LocateResource(const ImageSource& image, const ResId& type, const ResId& name);

// Data of resource (type, name), as LocateResource finds it.
std::optional<std::vector<uint8_t>> FindResourceData(const std::vector<uint8_t>& image,
                                                     const ResId& type, const ResId& name);

// Every resource of the image, in directory order. Throws EPeFormatError on
// a malformed image.
std::vector<ResourceEntry> ListResources(const std::vector<uint8_t>& image);

// A copy of image with these resources added or replaced (all others kept
// byte for byte). An update replaces every language of its type and name,
// so that a reader taking the first language sees the new data. The
// resource section is rebuilt over the old one when only relocations follow
// it (they move behind it), else as a new last section. An Authenticode
// certificate no longer matches and is dropped (*signatureDropped, when not
// null, tells whether there was one); any other trailing data is kept.
// Throws EPeFormatError on a malformed image or when it cannot be rewritten.
std::vector<uint8_t> UpdateResources(const std::vector<uint8_t>& image,
                                     const std::vector<ResourceUpdate>& updates,
                                     bool* signatureDropped);

}  // namespace satchel::pe
