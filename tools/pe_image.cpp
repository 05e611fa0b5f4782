/*
 * Parses the headers of a PE image read through ImageSource, either a MemoryImage over a vector or
 * a StreamImage that seeks its stream for each read, so only the header bytes need to be read.
 * PeImage records the offsets of the COFF header, the optional header, the data directory slots
 * and the section table, along with the alignments and the list of sections, and checks every read
 * against the image size. The resource code then uses SectionAt and RvaToOffset to turn RVAs into
 * file offsets, and the offset accessors to patch header fields. Free helpers read and write
 * little-endian values in buffers and compute the image checksum.
 */
#include "tools/pe_image.h"

#include <algorithm>

#include "tools/pe_resources.h"

namespace satchel::pe {

namespace {

// These are the optional header magic values that tell PE32 from PE32+.
constexpr uint16_t kMagicPe32 = 0x10b;
constexpr uint16_t kMagicPe32Plus = 0x20b;
// The optional header starts this many bytes after the COFF header.
constexpr size_t kCoffHeaderSize = 20;
// Windows refuses images with more sections than this.
constexpr size_t kMaxSections = 96;

void Require(bool condition, const char* message) {
  if (!condition) throw EPeFormatError(message);
}

}  // namespace

uint16_t Read16(const std::vector<uint8_t>& buf, uint64_t offset) {
  // The check is split in two so that offset + 2 cannot overflow: an offset past the size fails
  // first, then the bytes that remain must cover the read.
  if (offset > buf.size() || buf.size() - offset < 2) throw EPeFormatError("PE image is truncated");
  return static_cast<uint16_t>(buf[offset] | (buf[offset + 1] << 8));
}

uint32_t Read32(const std::vector<uint8_t>& buf, uint64_t offset) {
  if (offset > buf.size() || buf.size() - offset < 4) throw EPeFormatError("PE image is truncated");
  return static_cast<uint32_t>(buf[offset]) | (static_cast<uint32_t>(buf[offset + 1]) << 8) |
         (static_cast<uint32_t>(buf[offset + 2]) << 16) | (static_cast<uint32_t>(buf[offset + 3]) << 24);
}

// at() throws std::out_of_range, not EPeFormatError, when the offset lies outside the buffer.
void Write16(std::vector<uint8_t>& buf, size_t offset, uint16_t value) {
  buf.at(offset) = static_cast<uint8_t>(value);
  buf.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void Write32(std::vector<uint8_t>& buf, size_t offset, uint32_t value) {
  Write16(buf, offset, static_cast<uint16_t>(value));
  Write16(buf, offset + 2, static_cast<uint16_t>(value >> 16));
}

// For example, a virtual size of 0x100 with a raw size of 0x200 gives 0x200 bytes in memory.
uint64_t Section::VirtualExtent() const {
  return std::max(virtualSize, sizeOfRawData);
}

uint16_t ImageSource::Read16(uint64_t offset) const {
  uint8_t b[2];
  Read(offset, b, sizeof b);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t ImageSource::Read32(uint64_t offset) const {
  uint8_t b[4];
  Read(offset, b, sizeof b);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

std::vector<uint8_t> ImageSource::ReadBytes(uint64_t offset, size_t size) const {
  std::vector<uint8_t> bytes(size);
  if (size > 0) Read(offset, bytes.data(), size);
  return bytes;
}

void MemoryImage::Read(uint64_t offset, void* out, size_t size) const {
  if (offset > image_.size() || image_.size() - offset < size) throw EPeFormatError("PE image is truncated");
  std::copy_n(image_.data() + offset, size, static_cast<uint8_t*>(out));
}

void StreamImage::Read(uint64_t offset, void* out, size_t size) const {
  if (offset > size_ || size_ - offset < size) throw EPeFormatError("PE image is truncated");
  // The size is at most 2 GiB (a stream's), so offset and size fit the stream's counts.
  stream_.Seek(static_cast<int32_t>(offset), soFromBeginning);
  stream_.ReadBuffer(out, static_cast<int32_t>(size));
}

// ownSource_ is declared before source_, so it already exists when source_ binds to it. bytes_
// lets Bytes() return the vector.
PeImage::PeImage(const std::vector<uint8_t>& image)
    : ownSource_(std::make_unique<MemoryImage>(image)), source_(*ownSource_), bytes_(&image) {
  ParseHeaders();
}

// An image built from a source holds no vector, so Bytes() throws for it.
PeImage::PeImage(const ImageSource& source) : source_(source) {
  ParseHeaders();
}

const std::vector<uint8_t>& PeImage::Bytes() const {
  if (!bytes_) throw EPeFormatError("PE image is not held in memory");
  return *bytes_;
}

void PeImage::ParseHeaders() {
  const ImageSource& image = source_;
  // The 32-bit value at 0x3c gives the offset of the PE signature. coffOffset_ points just past
  // that 4-byte signature.
  Require(image.Size() >= 0x40 && image.Read16(0) == 0x5a4d, "not a PE image (no MZ header)");
  coffOffset_ = static_cast<size_t>(image.Read32(0x3c)) + 4;
  Require(image.Read32(coffOffset_ - 4) == 0x00004550, "not a PE image (no PE signature)");
  // NumberOfSections is at +2 and SizeOfOptionalHeader is at +16 of the COFF header.
  const size_t sectionCount = image.Read16(coffOffset_ + 2);
  const uint16_t optSize = image.Read16(coffOffset_ + 16);
  optOffset_ = coffOffset_ + kCoffHeaderSize;

  const uint16_t magic = image.Read16(optOffset_);
  Require(magic == kMagicPe32 || magic == kMagicPe32Plus, "PE optional header has an unknown magic");
  pe32Plus_ = magic == kMagicPe32Plus;
  // The directory count sits at 92 in PE32 and at 108 in PE32+, because PE32+ has wider fields
  // before it. The slots begin 4 bytes after the count.
  const size_t countField = pe32Plus_ ? 108 : 92;
  directoriesOffset_ = optOffset_ + countField + 4;
  Require(optSize >= countField + 4, "PE optional header is too small");
  // These fields are SectionAlignment, FileAlignment and SizeOfHeaders, at the same offsets in
  // both formats.
  sectionAlignment_ = image.Read32(optOffset_ + 32);
  fileAlignment_ = image.Read32(optOffset_ + 36);
  sizeOfHeaders_ = image.Read32(optOffset_ + 60);
  // Only the slots that both the count and the header's size allow exist.
  directoryCount_ = std::min<uint32_t>({image.Read32(optOffset_ + countField),
                                        static_cast<uint32_t>((optSize - countField - 4) / 8), 16u});

  // The section table follows the optional header's declared size, not the end of the directory
  // slots.
  sectionTableOffset_ = optOffset_ + optSize;
  Require(sectionCount <= kMaxSections, "PE image has too many sections");
  ParseSections(sectionCount);
}

void PeImage::ParseSections(size_t count) {
  // The whole table is checked against the image size, then read in one go.
  Require(sectionTableOffset_ + count * kSectionHeaderSize <= source_.Size(), "PE section table is truncated");
  const std::vector<uint8_t> table = source_.ReadBytes(sectionTableOffset_, count * kSectionHeaderSize);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = i * kSectionHeaderSize;
    Section s;
    const auto* raw = reinterpret_cast<const char*>(&table[at]);
    // A section name takes up to 8 bytes padded with NULs; an 8-character name has no NUL and uses
    // all 8 bytes.
    s.name.assign(raw, std::find(raw, raw + 8, '\0'));
    s.virtualSize = Read32(table, at + 8);
    s.virtualAddress = Read32(table, at + 12);
    s.sizeOfRawData = Read32(table, at + 16);
    s.pointerToRawData = Read32(table, at + 20);
    s.characteristics = Read32(table, at + 36);
    s.headerOffset = sectionTableOffset_ + at;
    sections_.push_back(s);
  }
}

DataDirectory PeImage::Directory(unsigned index) const {
  // Slots past the count read as an empty directory.
  if (index >= directoryCount_) return {};
  return {source_.Read32(DirectorySlotOffset(index)), source_.Read32(DirectorySlotOffset(index) + 4)};
}

size_t PeImage::DirectorySlotOffset(unsigned index) const {
  return directoriesOffset_ + index * 8;
}

// Returns the first section in table order that holds rva. Comparing by subtraction avoids
// overflow at the top of the address space.
const Section* PeImage::SectionAt(uint32_t rva) const {
  for (const Section& s : sections_) {
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.VirtualExtent()) return &s;
  }
  return nullptr;
}

// For example, a section at RVA 0x2000 with 0x400 raw bytes at file offset 0x600 maps RVA 0x2100
// (size 0x10) to offset 0x700. A range in the section's memory-only tail throws.
size_t PeImage::RvaToOffset(uint32_t rva, uint32_t size, const char* what) const {
  const Section* s = SectionAt(rva);
  if (!s) throw EPeFormatError(std::string("PE ") + what + " lies outside every section");
  const uint64_t within = rva - s->virtualAddress;
  if (within + size > s->sizeOfRawData)
    throw EPeFormatError(std::string("PE ") + what + " lies outside its section's data");
  const uint64_t offset = uint64_t{s->pointerToRawData} + within;
  if (offset + size > source_.Size()) throw EPeFormatError(std::string("PE ") + what + " lies beyond the end of the file");
  return static_cast<size_t>(offset);
}

uint64_t PeImage::EndOfSectionData() const {
  // Starting from SizeOfHeaders means an image with no raw section data ends at its headers.
  // Sections with no raw data are skipped, since their file pointer means nothing.
  uint64_t end = sizeOfHeaders_;
  for (const Section& s : sections_) {
    if (s.sizeOfRawData > 0) end = std::max(end, uint64_t{s.pointerToRawData} + s.sizeOfRawData);
  }
  return end;
}

// Adds up the 16-bit little-endian words, folding the carry back into 16 bits at each step. The
// two words of the checksum field are skipped, and an odd last byte counts as a word with a zero
// high byte. The file length is added at the end.
uint32_t ComputeChecksum(const std::vector<uint8_t>& image, size_t checksumOffset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    if (i == checksumOffset || i == checksumOffset + 2) continue;
    uint32_t word = image[i];
    if (i + 1 < image.size()) word |= static_cast<uint32_t>(image[i + 1]) << 8;
    sum += word;
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint32_t>(sum + image.size());
}

}  // namespace satchel::pe
