// Reading storage (".stg") files: TwbFileStg opens and validates one file,
// checks its password, reads the scrambled directory, compacts the file when
// it is marked AutoCompact, and extracts entries through the filter pipeline.
// The handle functions Stg* are what the component installation calls; they
// answer the numbered result codes below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "storage/file_system.h"
#include "storage/pipeline.h"
#include "storage/stg_format.h"
#include "storage/stream.h"

namespace satchel {

enum TStgResult : uint16_t {
  stgOk = 0,
  stgExtractFailed = 1,
  stgFileNotFound = 2,
  stgInvalidHandle = 4,
  stgWrongPassword = 5,
  stgBadHeader = 7,
  stgAlreadyOpen = 9,
  stgNoMatch = 14,
  stgNoSuchId = 15,
};

struct TStgSearchRec {
  std::string Name;      // first 64 characters count; empty matches any name
  int32_t Mask = 0x200;  // low 16 bits are compared with the attributes
};

struct TStgSearchState {
  int32_t Index = -1;
  std::unique_ptr<TStgSearchRec> Search;  // absent: every entry matches
};

struct TStgEntryInfo {
  std::string Name;
  int32_t Id = 0;
  uint16_t Attributes = 0;
  uint16_t Value81 = 0;
  uint32_t Value73 = 0;
  int32_t StoredSize = 0;
  uint64_t Value93 = 0;
  uint64_t Value85 = 0;
  uint64_t Value101 = 0;
  std::shared_ptr<TStgSearchState> SearchHandle;
};

class TwbFileStg {
 public:
  explicit TwbFileStg(TFileSystem* fileSystem = nullptr);
  ~TwbFileStg();
  TwbFileStg(const TwbFileStg&) = delete;
  TwbFileStg& operator=(const TwbFileStg&) = delete;

  // Raises EFOpenError when the file cannot be opened; otherwise a code.
  uint16_t Open(const std::string& fileName, const std::string& password);
  uint16_t Close();
  uint16_t ExtractEntry(int32_t id, const std::string& fileName);

  int32_t FindMatch(const TStgSearchRec* search, int32_t start) const;
  int32_t FindEntryById(int32_t id) const;
  TPipedFile& OpenEntry(int32_t regionOffset, uint8_t mode);
  void CloseEntry(TPipedFile* entry);
  bool CheckPassword() const;

  int32_t HeaderSize() const;
  int32_t DirectoryOffset() const { return HeaderSize() + DataSize(); }
  uint16_t Magic() const { return stg_bytes::Get16(header_); }
  uint16_t Version() const { return stg_bytes::Get16(header_ + 168); }
  uint16_t Flags() const { return stg_bytes::Get16(header_ + 170); }
  int32_t DataSize() const { return static_cast<int32_t>(stg_bytes::Get32(header_ + 192)); }
  int32_t PipelineSize() const { return static_cast<int32_t>(stg_bytes::Get32(header_ + 196)); }
  const std::vector<uint8_t>& Extra() const { return extra_; }
  const std::vector<std::pair<std::string, std::unique_ptr<TStgDirEntry>>>& Directory() const { return directory_; }
  bool Opened() const { return opened_; }
  bool Compacted() const { return compacted_; }
  const std::string& Password() const { return password_; }

 private:
  void ReadHeader(TStream& stream);
  void WriteHeader(TStream& stream);
  void ReadDirectory();
  void WriteDirectory(TStream& stream);
  uint16_t Compact();
  void SetDataSize(int32_t v) { stg_bytes::Put32(header_ + 192, static_cast<uint32_t>(v)); }

  uint8_t header_[kStgHeaderImageSize] = {};
  int32_t extraSize_ = 0;
  std::vector<uint8_t> extra_;
  std::vector<std::pair<std::string, std::unique_ptr<TStgDirEntry>>> directory_;
  bool opened_ = false;
  bool compacted_ = false;
  bool directoryWritten_ = false;
  std::string password_;
  std::string fileName_;
  std::string tempFileName_;
  std::vector<std::unique_ptr<TPipedFile>> openEntries_;
  uint8_t pipelineFlags_ = 0;
  std::unique_ptr<TFileStream> file_;
  TFileSystem* fileSystem_;
};

// A handle is a TwbFileStg made by StgOpen and not yet closed; any other
// value is answered with stgInvalidHandle.
using TStgHandle = TwbFileStg*;

uint16_t StgOpen(const std::string& fileName, const std::string& password, TStgHandle& handle,
                 TFileSystem* fileSystem = nullptr);
uint16_t StgClose(TStgHandle handle);
uint16_t StgFindFirst(TStgHandle handle, const TStgSearchRec* search, TStgEntryInfo& info);
uint16_t StgFindClose(TStgHandle handle, TStgEntryInfo& info);
uint16_t StgExtract(TStgHandle handle, int32_t id, const std::string& fileName);

}  // namespace satchel
