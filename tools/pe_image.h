// The headers of a PE image (PE32 or PE32+), parsed with every offset
// checked against the file. Used by the resource reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace satchel::pe {

constexpr unsigned kDirResource = 2;
constexpr unsigned kDirSecurity = 4;
constexpr unsigned kDirBaseReloc = 5;

struct Section {
  std::string name;
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t sizeOfRawData = 0;
  uint32_t pointerToRawData = 0;
  uint32_t characteristics = 0;
  size_t headerOffset = 0;  // file offset of this section's table entry

  // Bytes the section occupies in memory (the loader maps at least the raw data).
  uint64_t VirtualExtent() const;
};

struct DataDirectory {
  uint32_t address = 0;  // an RVA, except for the security directory (a file offset)
  uint32_t size = 0;
};

// Little-endian access that throws EPeFormatError outside the buffer.
uint16_t Read16(const std::vector<uint8_t>& buf, uint64_t offset);
uint32_t Read32(const std::vector<uint8_t>& buf, uint64_t offset);
void Write16(std::vector<uint8_t>& buf, size_t offset, uint16_t value);
void Write32(std::vector<uint8_t>& buf, size_t offset, uint32_t value);

class PeImage {
 public:
  // Throws EPeFormatError when the headers or the section table are malformed.
  explicit PeImage(const std::vector<uint8_t>& image);

  const std::vector<uint8_t>& Bytes() const { return image_; }
  bool IsPe32Plus() const { return pe32Plus_; }
  size_t CoffOffset() const { return coffOffset_; }
  size_t OptionalHeaderOffset() const { return optOffset_; }
  size_t SectionTableOffset() const { return sectionTableOffset_; }
  size_t SectionTableEnd() const { return sectionTableOffset_ + sections_.size() * kSectionHeaderSize; }
  size_t ChecksumOffset() const { return optOffset_ + 64; }
  size_t SizeOfImageOffset() const { return optOffset_ + 56; }
  size_t SizeOfInitializedDataOffset() const { return optOffset_ + 8; }
  uint32_t SectionAlignment() const { return sectionAlignment_; }
  uint32_t FileAlignment() const { return fileAlignment_; }
  uint32_t SizeOfHeaders() const { return sizeOfHeaders_; }
  const std::vector<Section>& Sections() const { return sections_; }

  uint32_t DirectoryCount() const { return directoryCount_; }
  DataDirectory Directory(unsigned index) const;
  // File offset of the directory slot; only for index < DirectoryCount().
  size_t DirectorySlotOffset(unsigned index) const;

  // The section whose memory range holds rva, or null.
  const Section* SectionAt(uint32_t rva) const;
  // File offset of [rva, rva + size) when it lies in one section's raw data
  // inside the file; throws EPeFormatError otherwise.
  size_t RvaToOffset(uint32_t rva, uint32_t size, const char* what) const;
  // File offset just past the raw data of the last section in the file.
  uint64_t EndOfSectionData() const;

  static constexpr size_t kSectionHeaderSize = 40;

 private:
  void ParseSections(size_t count);

  const std::vector<uint8_t>& image_;
  bool pe32Plus_ = false;
  size_t coffOffset_ = 0;
  size_t optOffset_ = 0;
  size_t directoriesOffset_ = 0;
  size_t sectionTableOffset_ = 0;
  uint32_t sectionAlignment_ = 0;
  uint32_t fileAlignment_ = 0;
  uint32_t sizeOfHeaders_ = 0;
  uint32_t directoryCount_ = 0;
  std::vector<Section> sections_;
};

// The PE checksum (as the image loader of drivers checks it) of image, with
// the checksum field at checksumOffset counted as zero.
uint32_t ComputeChecksum(const std::vector<uint8_t>& image, size_t checksumOffset);

}  // namespace satchel::pe
