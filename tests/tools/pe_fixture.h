// Small PE images built in code for the resource reader and writer tests.
// The resource directory is laid out by hand (not by the writer under test),
// with named and numbered types and names and two languages of one name.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace satchel::pe::testing {

// What follows the resource section decides how the writer must place the new one.
enum class Layout {
  kRsrcThenReloc,  // as mingw links: .reloc is last and can move
  kRsrcLast,
  kRsrcThenData,   // a data section follows: a new section must be appended
  kNoResources,    // no resource directory at all
};

struct FixtureOptions {
  Layout layout = Layout::kRsrcThenReloc;
  bool pe32Plus = false;
  bool fullHeaders = false;  // no free section table slot
};

constexpr uint32_t kFileAlign = 0x200;
constexpr uint32_t kSectionAlign = 0x1000;
// The PE signature sits at 0x40, the COFF header 4 bytes later and the optional header 20 bytes
// after that, so kOptAt is 0x58.
constexpr uint32_t kPeAt = 0x40;
constexpr uint32_t kCoffAt = kPeAt + 4;
constexpr uint32_t kOptAt = kCoffAt + 20;

// Little-endian; at() throws std::out_of_range instead of writing past the buffer.
inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xffff);
  Put16(b, at + 2, v >> 16);
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // Only the top byte is cast before its shift by 24, so that shift stays within uint32_t.
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}
inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

inline std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The resources of the fixture, as the tests expect to read them.
inline const std::vector<uint8_t> kTxtData = Bytes("hello");
inline const std::vector<uint8_t> kDialogData = Bytes("dialog-bytes");
inline const std::vector<uint8_t> kVersion0 = Bytes("ver0");
inline const std::vector<uint8_t> kVersion409 = Bytes("ver409");
// Copied to the start of .reloc; its 12-byte length becomes that section's virtual size.
inline const std::vector<uint8_t> kRelocBlock = {0x00, 0x10, 0, 0, 0x0c, 0, 0, 0, 0x10, 0x30, 0, 0};

// Resource tree at section offset 0, for a section at rva:
//   "TXT" / 7 / 1033 -> kTxtData
//   5 / "DLG_A" / 1033 -> kDialogData
//   16 / 1 / 0 -> kVersion0, 1033 -> kVersion409
inline std::vector<uint8_t> ResourceSection(uint32_t rva) {
  // Directories take 0x00 to 0xbf, data entries 0xc0 to 0xff, name strings start at 0x100 and
  // resource bytes at 0x200.
  std::vector<uint8_t> s(0x400, 0);
  // Writes the named and numbered entry counts into a 16-byte directory header; its entries follow
  // at at + 16, as dir(0x28) with its entry at 0x38.
  auto dir = [&](size_t at, uint16_t named, uint16_t ids) {
    Put16(s, at + 12, named);
    Put16(s, at + 14, ids);
  };
  auto entry = [&](size_t at, uint32_t key, uint32_t target) {
    Put32(s, at, key);
    Put32(s, at + 4, target);
  };
  // Data entries hold rva + dataAt, not a section offset, so kTxtData is found at 0x2200 when rva
  // is 0x2000.
  auto data = [&](size_t at, size_t dataAt, const std::vector<uint8_t>& bytes) {
    Put32(s, at, rva + static_cast<uint32_t>(dataAt));
    Put32(s, at + 4, static_cast<uint32_t>(bytes.size()));
    std::memcpy(&s[dataAt], bytes.data(), bytes.size());
  };
  // A length in characters, then one 16-bit unit per character, each ASCII byte widened.
  auto str = [&](size_t at, const std::string& text) {
    Put16(s, at, static_cast<uint32_t>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) Put16(s, at + 2 + 2 * i, static_cast<uint8_t>(text[i]));
  };
  // The high bit on a key marks a name-string offset, and on a target a subdirectory; a target
  // without it is a data entry.
  const uint32_t sub = 0x80000000u;
  // The root lists one named type ("TXT") and two numbered ones (5 and 16), with the named entry
  // written first.
  dir(0x00, 1, 2);
  entry(0x10, sub | 0x100, sub | 0x28);
  entry(0x18, 5, sub | 0x40);
  entry(0x20, 16, sub | 0x58);
  dir(0x28, 0, 1);
  entry(0x38, 7, sub | 0x70);
  dir(0x40, 1, 0);
  entry(0x50, sub | 0x108, sub | 0x88);
  dir(0x58, 0, 1);
  entry(0x68, 1, sub | 0xa0);
  dir(0x70, 0, 1);
  entry(0x80, 1033, 0xc0);
  dir(0x88, 0, 1);
  entry(0x98, 1033, 0xd0);
  dir(0xa0, 0, 2);
  entry(0xb0, 0, 0xe0);
  entry(0xb8, 1033, 0xf0);
  data(0xc0, 0x200, kTxtData);
  data(0xd0, 0x210, kDialogData);
  data(0xe0, 0x220, kVersion0);
  // kVersion409 starts right after the 4 bytes of kVersion0 and ends before 0x230, the virtual
  // size MakeImage gives .rsrc.
  data(0xf0, 0x228, kVersion409);
  str(0x100, "TXT");
  str(0x108, "DLG_A");
  return s;
}

struct FixtureSection {
  std::string name;
  uint32_t characteristics;
  std::vector<uint8_t> raw;
  uint32_t virtualSize;
};

inline std::vector<uint8_t> MakeImage(const FixtureOptions& o = {}) {
  std::vector<FixtureSection> sections;
  std::vector<uint8_t> text(kFileAlign, 0xcc);
  text[0] = 0xc3;
  sections.push_back({".text", 0x60000020, text, 0x10});
  // Matches only because .rsrc is always the second section and each section takes one 0x1000 slot
  // from 0x1000.
  const uint32_t rsrcRva = 0x2000;
  if (o.layout != Layout::kNoResources) sections.push_back({".rsrc", 0x40000040, ResourceSection(rsrcRva), 0x230});
  if (o.layout == Layout::kRsrcThenData) sections.push_back({".data", 0xc0000040, std::vector<uint8_t>(kFileAlign, 7), 0x20});
  // Every layout except kRsrcLast gets a .reloc, kNoResources included.
  if (o.layout != Layout::kRsrcLast) {
    std::vector<uint8_t> reloc(kFileAlign, 0);
    std::memcpy(reloc.data(), kRelocBlock.data(), kRelocBlock.size());
    sections.push_back({".reloc", 0x42000040, reloc, static_cast<uint32_t>(kRelocBlock.size())});
  }

  const uint32_t optSize = o.pe32Plus ? 0xf0 : 0xe0;
  const uint32_t tableAt = kOptAt + optSize;
  const uint32_t tableEnd = tableAt + 40 * static_cast<uint32_t>(sections.size());
  // Normally the headers fill 0x400 with spare room after the table; with fullHeaders they end at
  // the table, e.g. 0x138 + 3 * 40 = 0x1b0 for three PE32 sections.
  const uint32_t headers = o.fullHeaders ? tableEnd : 2 * kFileAlign;
  std::vector<uint8_t> image(headers, 0);
  image[0] = 'M';
  image[1] = 'Z';
  Put32(image, 0x3c, kPeAt);
  Put32(image, kPeAt, 0x00004550);
  Put16(image, kCoffAt, o.pe32Plus ? 0x8664 : 0x14c);
  Put16(image, kCoffAt + 2, static_cast<uint32_t>(sections.size()));
  Put16(image, kCoffAt + 16, optSize);
  Put16(image, kCoffAt + 18, 0x0102);
  Put16(image, kOptAt, o.pe32Plus ? 0x20b : 0x10b);
  Put32(image, kOptAt + 16, 0x1000);  // entry point
  Put32(image, kOptAt + 32, kSectionAlign);
  // With fullHeaders the alignment field reads 4, which divides the unpadded header size written
  // next.
  Put32(image, kOptAt + 36, o.fullHeaders ? 0x4 : kFileAlign);
  Put32(image, kOptAt + 60, headers);
  Put16(image, kOptAt + 68, 2);  // GUI subsystem
  // dirs is the start of the data directory array; its entry count, 16, goes in the 4 bytes just
  // before it.
  const uint32_t dirs = kOptAt + (o.pe32Plus ? 112 : 96);
  Put32(image, dirs - 4, 16);

  uint32_t rva = kSectionAlign;
  uint32_t initialized = 0;
  // Each section's raw data is appended at the current image end, which becomes its file offset,
  // and each takes the next 0x1000 address slot.
  for (size_t i = 0; i < sections.size(); ++i) {
    const FixtureSection& s = sections[i];
    const size_t at = tableAt + 40 * i;
    std::memcpy(&image[at], s.name.data(), s.name.size());
    Put32(image, at + 8, s.virtualSize);
    Put32(image, at + 12, rva);
    Put32(image, at + 16, static_cast<uint32_t>(s.raw.size()));
    Put32(image, at + 20, static_cast<uint32_t>(image.size()));
    Put32(image, at + 36, s.characteristics);
    if (s.name == ".rsrc") {
      // Directory 2 is set to .rsrc and directory 5 to .reloc, using the section address and
      // virtual size.
      Put32(image, dirs + 8 * 2, rva);
      Put32(image, dirs + 8 * 2 + 4, s.virtualSize);
    }
    if (s.name == ".reloc") {
      Put32(image, dirs + 8 * 5, rva);
      Put32(image, dirs + 8 * 5 + 4, s.virtualSize);
    }
    // Every raw size except .text's counts, e.g. 0x400 + 0x200 = 0x600 for the default layout.
    if (s.name != ".text") initialized += static_cast<uint32_t>(s.raw.size());
    image.insert(image.end(), s.raw.begin(), s.raw.end());
    rva += kSectionAlign;
  }
  Put32(image, kOptAt + 8, initialized);
  // One slot past the last section, e.g. 0x4000 for three sections.
  Put32(image, kOptAt + 56, rva);
  return image;
}

// Appends an Authenticode-like certificate table (after an unrelated
// overlay) and points the security directory at it.
inline std::vector<uint8_t> Sign(std::vector<uint8_t> image, const std::string& overlay) {
  // PE32+ images (0x20b, as MakeImage writes for pe32Plus) have their data directories 16 bytes
  // later.
  const uint32_t dirs = kOptAt + (Get16(image, kOptAt) == 0x20b ? 112 : 96);
  image.insert(image.end(), overlay.begin(), overlay.end());
  while (image.size() % 8) image.push_back(0);
  // The overlay is padded to 8 bytes first, so the table starts on an 8-byte boundary.
  const uint32_t certAt = static_cast<uint32_t>(image.size());
  std::vector<uint8_t> cert(8, 0);
  const std::string blob = "CERTIFICATE-BLOB";
  // The length covers the 8-byte header and the 16-byte blob, 24 in all.
  Put32(cert, 0, static_cast<uint32_t>(8 + blob.size()));
  Put16(cert, 4, 0x0200);
  Put16(cert, 6, 0x0002);
  cert.insert(cert.end(), blob.begin(), blob.end());
  image.insert(image.end(), cert.begin(), cert.end());
  // Directory 4 gets the table's file offset and its 24-byte size.
  Put32(image, dirs + 8 * 4, certAt);
  Put32(image, dirs + 8 * 4 + 4, static_cast<uint32_t>(cert.size()));
  return image;
}

}  // namespace satchel::pe::testing
