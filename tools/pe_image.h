// The headers of a PE image (PE32 or PE32+), parsed with every offset
// checked against the file. Used by the resource reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/stream.h"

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

// The bytes of an image, read piece by piece: the readers only ever need
// the headers and the resource directory, so a large file can stay on disk.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  virtual uint64_t Size() const = 0;
  // Copies the size bytes at offset; EPeFormatError when they pass the end.
  virtual void Read(uint64_t offset, void* out, size_t size) const = 0;

  uint16_t Read16(uint64_t offset) const;
  uint32_t Read32(uint64_t offset) const;
  std::vector<uint8_t> ReadBytes(uint64_t offset, size_t size) const;
};

// An image held in memory (the writer needs it whole).
class MemoryImage : public ImageSource {
 public:
  explicit MemoryImage(const std::vector<uint8_t>& image) : image_(image) {}
  uint64_t Size() const override { return image_.size(); }
  void Read(uint64_t offset, void* out, size_t size) const override;

 private:
  const std::vector<uint8_t>& image_;
};

// An image in a stream (a file): every read seeks to its offset.
class StreamImage : public ImageSource {
 public:
  explicit StreamImage(TStream& stream) : stream_(stream), size_(static_cast<uint64_t>(stream.GetSize())) {}
  uint64_t Size() const override { return size_; }
  void Read(uint64_t offset, void* out, size_t size) const override;

 private:
  TStream& stream_;
  uint64_t size_;
};

class PeImage {
 public:
  // Throw EPeFormatError when the headers or the section table are malformed.
  explicit PeImage(const std::vector<uint8_t>& image);
  explicit PeImage(const ImageSource& source);

  const ImageSource& Source() const { return source_; }
  // The whole image; only for one constructed from memory.
  const std::vector<uint8_t>& Bytes() const;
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
  void ParseHeaders();
  void ParseSections(size_t count);

  std::unique_ptr<MemoryImage> ownSource_;
  const ImageSource& source_;
  const std::vector<uint8_t>* bytes_ = nullptr;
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
