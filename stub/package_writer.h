// Writing packages: the encoding of one entry and the assembly of header,
// message table and entry data into one package stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/blowfish.h"
#include "storage/stream.h"
#include "stub/package_header.h"

namespace satchel {

constexpr size_t kMaxPasswordLength = 127;  // the password dialog takes 127 characters

// Fills PasswordCheck and PasswordCheckSize so that exactly this password is
// accepted: the password and a NUL, zero-padded to whole 8-byte blocks and
// enciphered with the password (CBC from a zero chain). An empty password
// clears the block. Raises ESatchelError for a password longer than 127 bytes
// or holding a NUL.
void SetPasswordCheck(TQVHeader& header, const std::string& password);

// A write-only stream that encodes one entry into destination: deflate at
// zlib's default level when compressed; with a password, Blowfish-CBC from a
// zero chain over the (compressed) bytes, zero-padded to whole blocks.
// Finish completes the encoding and fills the sizes of the record.
class TEntryEncoder : public TStream {
 public:
  TEntryEncoder(TStream& destination, bool compressed, const std::string& password);
  ~TEntryEncoder() override;

  int32_t Read(void* buffer, int32_t count) override;  // EStreamError
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, int origin) override;  // only (0, current): bytes taken

  // Sets Compressed, UnpackedSize, DecipheredSize and StoredSize of info.
  void Finish(TFileInfo& info);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Collects entries into a spool stream and writes the finished package.
// Entry i's bytes go to the spool in order, so the spool is the package's
// entry data.
class TPackageWriter {
 public:
  // spool receives the encoded entries from its current position on.
  TPackageWriter(TStream& spool, const std::string& password);

  // Encodes everything source delivers (read until 0) as one entry and
  // returns its record.
  const TFileInfo& AddEntry(TStream& source, const std::string& name, int32_t folderIndex,
                            bool compressed);
  const std::vector<TFileInfo>& Entries() const { return entries_; }
  int64_t DataSize() const { return dataSize_; }

  // Writes header (its entries replaced by the ones added here, hfPassword
  // and the check block set from the password), message table and the
  // spool's content. The spool is read from where this writer started.
  void WritePackage(TStream& out, TQVHeaderSL& header, const std::vector<std::string>& messages);

 private:
  TStream& spool_;
  int32_t spoolStart_;
  std::string password_;
  std::vector<TFileInfo> entries_;
  int64_t dataSize_ = 0;
};

// Writes a package in one pass into a seekable stream: header and message
// table first with the entries' sizes still 0, then each entry's bytes, and
// finally the header again in place with the real sizes (its length does not
// change). Nothing is staged, so the package is never held twice.
class TPackageStreamWriter {
 public:
  // planned: the entries in order (Name, FolderIndex, Compressed); the sizes
  // are filled in as they are added. Writes header and message table now.
  TPackageStreamWriter(TStream& out, TQVHeaderSL& header, const std::vector<std::string>& messages,
                       const std::string& password, std::vector<TFileInfo> planned);

  // Encodes everything source delivers as the next planned entry.
  const TFileInfo& AddNext(TStream& source);
  // Rewrites the header; raises ESatchelError when not every entry was added.
  void Finish();

 private:
  TStream& out_;
  TQVHeaderSL& header_;
  std::string password_;
  int32_t start_;
  int32_t headerEnd_;
  int32_t dataStart_;
  size_t next_ = 0;
  int64_t dataSize_ = 0;
};

}  // namespace satchel
