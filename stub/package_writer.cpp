/*
 * Builds package streams from entry data. Each entry passes through TEntryEncoder, which deflates
 * the bytes when asked, enciphers them in 8-byte blocks when a password is given, writes them on,
 * and reports the sizes into the entry record. TPackageWriter encodes entries into a spool stream
 * as they arrive, then writes the header, the message table and a copy of the spooled bytes.
 * TPackageStreamWriter writes the header with the planned entries first, encodes each entry
 * directly after the message table, and rewrites the header with the real sizes in Finish.
 * SetPasswordCheck sets the check block and the hfPassword flag for both writers.
 */
#include "stub/package_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "storage/errors.h"

namespace satchel {

// Stores the password, zero-padded to whole 8-byte blocks and enciphered with itself, as the
// header's check block, and sets hfPassword; an empty password clears both the block and the flag.
void SetPasswordCheck(TQVHeader& header, const std::string& password) {
  std::memset(header.PasswordCheck, 0, sizeof header.PasswordCheck);
  header.PasswordCheckSize = 0;
  if (password.empty()) {
    header.Flags &= static_cast<uint16_t>(~hfPassword);
    return;
  }
  if (password.size() > kMaxPasswordLength)
    throw ESatchelError("Password of " + std::to_string(password.size()) +
                        " characters is too long (at most 127)");
  if (password.find('\0') != std::string::npos)
    throw ESatchelError("Password holds a NUL character");
  // This leaves room for the text plus at least one zero byte, rounded up to 8: 5 characters give
  // 8 bytes, 8 give 16, and 127 give 128, the whole block.
  const size_t size = (password.size() + 1 + 7) / 8 * 8;
  std::memcpy(header.PasswordCheck, password.data(), password.size());
  EncryptWithPassword(header.PasswordCheck, static_cast<int32_t>(size), password);
  header.PasswordCheckSize = static_cast<int16_t>(size);
  header.Flags |= hfPassword;
}

// --- TEntryEncoder -------------------------------------------------------------

class TEntryEncoder::Impl {
 public:
  Impl(TStream& destination, bool compressed, const std::string& password)
      : destination_(destination), compressed_(compressed) {
    // A cipher exists only for a nonempty password, and whether it exists decides everywhere below
    // whether bytes are enciphered.
    if (!password.empty()) cipher_ = std::make_unique<TBlowfish>(password);
    if (compressed_) {
      std::memset(&z_, 0, sizeof z_);
      if (deflateInit(&z_, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw ESatchelError("Cannot start the zlib compressor");
      zActive_ = true;
    }
  }
  ~Impl() {
    // zActive_ ensures deflateEnd runs once, either here or in Finish.
    if (zActive_) deflateEnd(&z_);
  }

  void Take(const uint8_t* data, size_t count) {
    unpacked_ += count;
    // Counting before compressing keeps UnpackedSize within its 32-bit field.
    if (unpacked_ > 0xFFFFFFFFull) throw ESatchelError("Entry is larger than 4 GiB");
    if (!compressed_) {
      Emit(data, count);
      return;
    }
    // Each Deflate call fills at most one output buffer, so the loop below repeats until zlib has
    // taken all the input.
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(count);
    while (z_.avail_in > 0) Deflate(Z_NO_FLUSH);
  }

  void Finish(TFileInfo& info) {
    if (finished_) throw ESatchelError("Entry encoder finished twice");
    finished_ = true;
    if (compressed_) {
      z_.next_in = nullptr;
      z_.avail_in = 0;
      // Z_FINISH is repeated until zlib reports the stream end, because the remaining output may
      // need more than one 64 KiB buffer.
      while (Deflate(Z_FINISH) != Z_STREAM_END) {
      }
      deflateEnd(&z_);
      zActive_ = false;
    }
    // The logical size is what deciphering must deliver; the stored bytes
    // carry the zero padding of the last block.
    const uint64_t logical = plainOut_;
    if (cipher_) {
      // The last partial block is padded with zeros: 13 plain bytes are stored as 16, with
      // DecipheredSize 13.
      if (pendingCount_ > 0) {
        std::memset(pending_ + pendingCount_, 0, 8 - pendingCount_);
        cipher_->Encrypt(pending_, 8);
        Store(pending_, 8);
        pendingCount_ = 0;
      }
    }
    info.Compressed = compressed_;
    info.UnpackedSize = static_cast<uint32_t>(unpacked_);
    // Without a password DecipheredSize stays 0, as TFileInfo expects.
    info.DecipheredSize = cipher_ ? static_cast<uint32_t>(logical) : 0;
    info.StoredSize = static_cast<int32_t>(stored_);
  }

  uint64_t Unpacked() const { return unpacked_; }

 private:
  int Deflate(int flush) {
    z_.next_out = out_;
    z_.avail_out = sizeof out_;
    const int rc = deflate(&z_, flush);
    if (rc == Z_STREAM_ERROR) throw ESatchelError("zlib compressor failed");
    // Whatever deflate produced, from nothing up to a full buffer, goes to Emit at once.
    Emit(out_, sizeof out_ - z_.avail_out);
    return rc;
  }

  // Plain (possibly compressed) bytes on their way to the destination.
  void Emit(const uint8_t* data, size_t count) {
    plainOut_ += count;
    if (!cipher_) {
      Store(data, count);
      return;
    }
    while (count > 0) {
      // The fast path applies only at a block boundary with at least 8 bytes left; otherwise bytes
      // gather in pending_. With 3 bytes pending and 10 arriving, 5 complete that block, and the
      // other 5 wait because fewer than 8 remain.
      if (pendingCount_ == 0 && count >= 8) {
        // Whole blocks straight through a scratch buffer.
        const size_t blocks = std::min(count / 8 * 8, sizeof scratch_);
        std::memcpy(scratch_, data, blocks);
        cipher_->Encrypt(scratch_, static_cast<int32_t>(blocks));
        Store(scratch_, blocks);
        data += blocks;
        count -= blocks;
        continue;
      }
      const size_t take = std::min(count, 8 - pendingCount_);
      std::memcpy(pending_ + pendingCount_, data, take);
      pendingCount_ += take;
      data += take;
      count -= take;
      if (pendingCount_ == 8) {
        cipher_->Encrypt(pending_, 8);
        Store(pending_, 8);
        pendingCount_ = 0;
      }
    }
  }

  void Store(const uint8_t* data, size_t count) {
    stored_ += count;
    // The limit is checked before writing, so the destination never receives bytes beyond what
    // StoredSize can record.
    if (stored_ > 0x7FFFFFFFull) throw ESatchelError("Entry is larger than 2 GiB when stored");
    destination_.WriteBuffer(data, static_cast<int32_t>(count));
  }

  TStream& destination_;
  bool compressed_;
  std::unique_ptr<TBlowfish> cipher_;
  z_stream z_;
  bool zActive_ = false;
  bool finished_ = false;
  uint64_t unpacked_ = 0;
  uint64_t plainOut_ = 0;
  uint64_t stored_ = 0;
  uint8_t pending_[8];
  size_t pendingCount_ = 0;
  uint8_t out_[65536];
  uint8_t scratch_[65536];
};

TEntryEncoder::TEntryEncoder(TStream& destination, bool compressed, const std::string& password)
    : impl_(std::make_unique<Impl>(destination, compressed, password)) {}

TEntryEncoder::~TEntryEncoder() = default;

// The encoder only accepts writes.
int32_t TEntryEncoder::Read(void*, int32_t) {
  throw EStreamError("Invalid stream operation");
}

int32_t TEntryEncoder::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  impl_->Take(static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
  return count;
}

int32_t TEntryEncoder::Seek(int32_t offset, int origin) {
  // Only a zero move from the current position is allowed; it answers the plain bytes taken so
  // far, capped to int32, so callers can ask for the position without moving it.
  if (offset != 0 || origin != soFromCurrent) throw EStreamError("Invalid stream operation");
  return static_cast<int32_t>(std::min<uint64_t>(impl_->Unpacked(), 0x7FFFFFFF));
}

void TEntryEncoder::Finish(TFileInfo& info) { impl_->Finish(info); }

namespace {

// Reads source to its end through an encoder onto destination and fills in
// the entry's sizes.
void EncodeEntry(TStream& source, TStream& destination, bool compressed,
                 const std::string& password, TFileInfo& info) {
  TEntryEncoder encoder(destination, compressed, password);
  std::vector<uint8_t> chunk(1 << 20);
  // Reads until the source answers zero or less, so the whole source is consumed before Finish
  // records the sizes.
  for (;;) {
    const int32_t got = source.Read(chunk.data(), static_cast<int32_t>(chunk.size()));
    if (got <= 0) break;
    encoder.Write(chunk.data(), got);
  }
  encoder.Finish(info);
}

}  // namespace

// --- TPackageWriter --------------------------------------------------------------

TPackageWriter::TPackageWriter(TStream& spool, const std::string& password)
    : spool_(spool), spoolStart_(spool.GetPosition()), password_(password) {
  // The length is checked at construction, so AddEntry never encodes data under a password that
  // WritePackage would refuse.
  if (password_.size() > kMaxPasswordLength)
    throw ESatchelError("Password of " + std::to_string(password_.size()) +
                        " characters is too long (at most 127)");
}

const TFileInfo& TPackageWriter::AddEntry(TStream& source, const std::string& name,
                                          int32_t folderIndex, bool compressed) {
  // The limit of 0x7FFF matches the 16-bit entry count that SaveToStream writes.
  if (entries_.size() >= 0x7FFF) throw ESatchelError("A package holds at most 32767 entries");
  if (name.size() > 0xFFFF) throw ESatchelError("Entry name is too long: " + name.substr(0, 60));
  TFileInfo info;
  info.Name = name;
  info.FolderIndex = folderIndex;
  EncodeEntry(source, spool_, compressed, password_, info);
  // dataSize_ is the total of the stored sizes, which is exactly the number of spooled bytes
  // WritePackage copies from spoolStart_.
  dataSize_ += info.StoredSize;
  if (dataSize_ > 0x7FFFFFFF) throw ESatchelError("Package data exceeds 2 GiB");
  entries_.push_back(info);
  return entries_.back();
}

void TPackageWriter::WritePackage(TStream& out, TQVHeaderSL& header,
                                  const std::vector<std::string>& messages) {
  // Entries replace whatever the header held, in the order they were added, which matches the
  // order of the spooled bytes.
  header.Entries = entries_;
  SetPasswordCheck(header, password_);
  header.SaveToStream(out);
  WriteMessageTable(out, messages);
  // This is checked only after the header and table are written, since their lengths are known
  // only then.
  if (static_cast<int64_t>(out.GetPosition()) + dataSize_ > 0x7FFFFFFF)
    throw ESatchelError("Package exceeds 2 GiB");
  CopyStream(spool_, out, spoolStart_, static_cast<int32_t>(dataSize_), -1);
}

// --- TPackageStreamWriter ------------------------------------------------------------

TPackageStreamWriter::TPackageStreamWriter(TStream& out, TQVHeaderSL& header,
                                           const std::vector<std::string>& messages,
                                           const std::string& password, std::vector<TFileInfo> planned)
    : out_(out), header_(header), password_(password), start_(out.GetPosition()) {
  // Sizes are zeroed because the real ones are known only after encoding; Finish rewrites the
  // header with them.
  for (TFileInfo& e : planned) {
    e.UnpackedSize = 0;
    e.DecipheredSize = 0;
    e.StoredSize = 0;
  }
  header_.Entries = std::move(planned);
  SetPasswordCheck(header_, password_);
  header_.SaveToStream(out_);
  // headerEnd_ is kept so Finish can check that the rewritten header ends at the same place.
  headerEnd_ = out_.GetPosition();
  WriteMessageTable(out_, messages);
  dataStart_ = out_.GetPosition();
}

// Entries must be added in the planned order; each entry's own Compressed flag chooses its
// encoding, and its sizes are filled in place in header_.
const TFileInfo& TPackageStreamWriter::AddNext(TStream& source) {
  if (next_ >= header_.Entries.size()) throw ESatchelError("More entries added than planned");
  TFileInfo& info = header_.Entries[next_];
  EncodeEntry(source, out_, info.Compressed, password_, info);
  dataSize_ += info.StoredSize;
  if (dataStart_ + dataSize_ > 0x7FFFFFFF) throw ESatchelError("Package exceeds 2 GiB");
  ++next_;
  return info;
}

// Needs a seekable output: it returns to start_, rewrites the header with the real sizes, then
// goes back to the end of the data so later writes append.
void TPackageStreamWriter::Finish() {
  if (next_ != header_.Entries.size())
    throw ESatchelError(std::to_string(header_.Entries.size() - next_) + " planned entries were not added");
  const int32_t end = out_.GetPosition();
  out_.SetPosition(start_);
  header_.SaveToStream(out_);
  // Only fixed-width numbers changed, so the header must end where it did.
  if (out_.GetPosition() != headerEnd_) throw ESatchelError("Package header changed its length");
  out_.SetPosition(end);
}

}  // namespace satchel
