// Opening a package for inspection: a Satchel setup executable (the package
// is its RCDATA resource "QV_STORAGE") or a raw package stream. The header
// and message table are read and every entry's place in the stream is known.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/errors.h"
#include "storage/stream.h"
#include "stub/package_header.h"
#include "tools/pe_resources.h"

namespace satchel::tool {

// Input that is not a usable package (exit code 1); the message names the file.
class EInputError : public ESatchelError {
 public:
  using ESatchelError::ESatchelError;
};

// A window of length bytes of another stream, starting at offset. Reads
// reposition the parent each time, so several slices may share one parent.
class TSliceStream : public TStream {
 public:
  TSliceStream(TStream& parent, int64_t offset, int32_t length)
      : parent_(parent), offset_(offset), length_(length) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;  // EWriteError
  int32_t Seek(int32_t offset, int origin) override;

 private:
  TStream& parent_;
  int64_t offset_;
  int32_t length_;
  int32_t position_ = 0;
};

struct TPackageInput {
  std::string fileName;
  bool isPe = false;
  std::unique_ptr<TFileStream> file;
  // The package stream, from 0: the file, or the resource's window of it
  // when isPe. Nothing is loaded whole; entries are read as they are decoded.
  std::unique_ptr<TSliceStream> stream;
  int64_t size = 0;  // bytes of the package stream
  TQVHeaderSL header;
  std::vector<std::string> messages;
  int64_t dataStart = 0;
  int64_t dataEnd = 0;  // dataStart + every StoredSize
  std::vector<int64_t> offsets;
  // Companion resources of a setup executable (zlib-compressed as stored),
  // located in file and read only when asked for.
  std::optional<pe::ResourceLocation> dialogs;
  std::optional<pe::ResourceLocation> clientDll;

  // The entry's stored bytes as a stream; raises EInputError when they lie
  // beyond the end of the package stream.
  std::unique_ptr<TSliceStream> EntryData(size_t index);
  // A located resource's bytes as a stream over file.
  std::unique_ptr<TSliceStream> ResourceData(const pe::ResourceLocation& where);
};

// Raises EInputError (or EFOpenError for a missing file) with a clear
// message when the file is no package or its header is damaged.
std::unique_ptr<TPackageInput> OpenPackage(const std::string& fileName);

// "12.3 MB" style sizes for listings.
std::string HumanSize(int64_t bytes);

}  // namespace satchel::tool
