// Writes storage (".stg") files that TwbFileStg reads: any combination of the
// Packed, Scrambled, Encrypted, password-protected and AutoCompact flags,
// version 256 or 257 (with an Extra block), entries with names, ids,
// attributes and the pass-through fields. An entry with attribute 0x80 is
// stored as deleted (its data stay in the file until it is compacted).
//
// Entries are written one after another; Finish writes the directory and the
// final header. A writer destroyed before Finish removes its unfinished file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/file_system.h"
#include "storage/stg_format.h"
#include "storage/stream.h"

namespace satchel {

struct TStgWriterOptions {
  uint16_t Version = kStgVersion256;
  uint16_t Flags = sfPacked;    // TStgFlags
  std::string Password;         // key of Encrypted entries and of the check; first 16 count
  std::vector<uint8_t> Extra;   // version 257 only
};

struct TStgEntrySpec {
  std::string Name;             // first 64 characters are stored
  int32_t Id = 0;
  uint16_t Attributes = 0x200;
  uint32_t Value73 = 0;
  uint16_t Value81 = 0;
  uint64_t Value85 = 0;
  uint64_t Value93 = 0;
  uint64_t Value101 = 0;
};

class TStgWriter {
 public:
  TStgWriter(const std::string& fileName, const TStgWriterOptions& options, TFileSystem* fileSystem = nullptr);
  ~TStgWriter();
  TStgWriter(const TStgWriter&) = delete;
  TStgWriter& operator=(const TStgWriter&) = delete;

  void AddEntry(const TStgEntrySpec& spec, const void* data, int32_t size);
  void AddEntry(const TStgEntrySpec& spec, TStream& source);  // from the source's position to its end
  void Finish();

  // The regions written so far (offsets as stored in the directory).
  const std::vector<TStgDirEntry>& Entries() const { return entries_; }
  int32_t HeaderSize() const;

 private:
  std::string fileName_;
  TStgWriterOptions options_;
  TFileSystem* fileSystem_;
  std::unique_ptr<TFileStream> file_;
  std::vector<TStgDirEntry> entries_;
  int32_t dataEnd_;
  bool finished_ = false;
};

}  // namespace satchel
