/*
 * Implements the stream base's derived helpers and three concrete streams: a growable memory
 * stream that owns its bytes, a read-only view over borrowed memory, and a file stream over the C
 * runtime. GetSize and GetPosition are built on Seek, so each concrete stream supplies only Read,
 * Write and Seek, and ReadBuffer and WriteBuffer turn a short transfer into an error. Both memory
 * streams use ResolveSeek to keep targets within 0..INT32_MAX. The file stream records whether its
 * last call read or wrote, so it can insert the positioning call the C runtime needs when the
 * direction changes. CopyStream moves data between any two streams through a bounded buffer.
 */
#include "storage/stream.h"

#include <cerrno>
#include <cstring>

#include "storage/errors.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace satchel {

namespace {

// The target is computed in 64 bits so that adding the offset cannot wrap. For example, position
// 2,000,000,000 plus offset 500,000,000 gives 2,500,000,000, which is above INT32_MAX and raises
// instead of turning negative. A target past the current size is allowed.
int32_t ResolveSeek(int32_t offset, int origin, int32_t position, int32_t size) {
  int64_t base = 0;
  switch (origin) {
    case soFromBeginning: base = 0; break;
    case soFromCurrent: base = position; break;
    case soFromEnd: base = size; break;
    default: throw EStreamError("Invalid seek origin");
  }
  const int64_t target = base + offset;
  if (target < 0 || target > INT32_MAX) throw EStreamError("Seek out of range");
  return static_cast<int32_t>(target);
}

}  // namespace

void TStream::SetSize(int32_t) { throw EStreamError("Stream size cannot be changed"); }

// Saves the position, seeks to the end to learn the size, then restores the position. CopyStream
// reads the position right after calling this, so the restore matters.
int32_t TStream::GetSize() {
  const int32_t position = Seek(0, soFromCurrent);
  const int32_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // A zero count succeeds without calling Read at all.
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  // A zero count never reaches Write, so even the read-only view accepts WriteBuffer with count 0.
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

// --- TMemoryStream ---------------------------------------------------------

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  const int32_t size = static_cast<int32_t>(data_.size());
  // Reading at or past the end returns 0 instead of raising, including from a position that Seek
  // left beyond the data.
  if (count <= 0 || position_ >= size) return 0;
  // For example, size 10, position 7 and count 5 give n = 3.
  const int32_t n = count < size - position_ ? count : size - position_;
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Checked in 64 bits so that position plus count cannot wrap int32.
  if (static_cast<int64_t>(position_) + count > INT32_MAX) throw EWriteError();
  const size_t end = static_cast<size_t>(position_) + static_cast<size_t>(count);
  // Writing past the end grows the vector. A gap left by seeking beyond the end is zero-filled by
  // resize.
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int32_t TMemoryStream::Seek(int32_t offset, int origin) {
  position_ = ResolveSeek(offset, origin, position_, static_cast<int32_t>(data_.size()));
  return position_;
}

void TMemoryStream::SetSize(int32_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  data_.resize(static_cast<size_t>(size));
  // Shrinking below the position pulls the position back to the new end.
  if (position_ > size) position_ = size;
}

// --- TMemoryViewStream -----------------------------------------------------

int32_t TMemoryViewStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  const int32_t n = count < size_ - position_ ? count : size_ - position_;
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TMemoryViewStream::Write(const void*, int32_t) { throw EWriteError(); }

int32_t TMemoryViewStream::Seek(int32_t offset, int origin) {
  position_ = ResolveSeek(offset, origin, position_, size_);
  return position_;
}

// --- TFileStream -----------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, Mode mode) : fileName_(fileName) {
  // fmCreate creates or truncates the file for reading and writing. fmOpenReadWrite needs an
  // existing file. Any other mode opens read-only.
  const char* how = mode == fmCreate ? "w+b" : mode == fmOpenReadWrite ? "r+b" : "rb";
  file_ = std::fopen(fileName.c_str(), how);
  if (!file_) {
    // errno is read right after fopen fails, so the message carries the C runtime's reason.
    const std::string reason = std::strerror(errno);
    if (mode == fmCreate)
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
  }
}

TFileStream::~TFileStream() {
  if (file_) std::fclose(file_);
}

void TFileStream::Close() {
  if (!file_) return;
  const int rc = std::fclose(file_);
  // The handle is cleared before the result is checked, so the destructor never closes it a second
  // time, even when this call raises.
  file_ = nullptr;
  if (rc != 0) throw EWriteError("Cannot write file \"" + fileName_ + "\"");
}

void TFileStream::SwitchDirection(bool toWrite) {
  // The C runtime needs a positioning call between reads and writes.
  if (toWrite != lastWasWrite_) {
    // A zero move from the current position meets the C rule that a read must not directly follow
    // a write (or a write a read) without a positioning call, and it does not move the file.
    // Because lastWasWrite_ starts false, the first write also triggers it.
    std::fseek(file_, 0, SEEK_CUR);
    lastWasWrite_ = toWrite;
  }
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  // A closed file reads as empty, while Write on a closed file raises.
  if (count <= 0 || !file_) return 0;
  SwitchDirection(false);
  return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (!file_) throw EWriteError();
  SwitchDirection(true);
  return static_cast<int32_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), file_));
}

int32_t TFileStream::Seek(int32_t offset, int origin) {
  if (!file_) throw EStreamError("File is closed");
  const int whence = origin == soFromBeginning ? SEEK_SET : origin == soFromCurrent ? SEEK_CUR : SEEK_END;
  if (origin < 0 || origin > 2) throw EStreamError("Invalid seek origin");
  // A zero move from the current position skips fseek, so GetPosition only asks ftell.
  if (!(origin == soFromCurrent && offset == 0)) {
    if (std::fseek(file_, offset, whence) != 0) throw EStreamError("Seek out of range");
  }
  const long position = std::ftell(file_);
  // ftell returns a long; a position above INT32_MAX does not fit the int32 interface and raises.
  if (position < 0 || position > INT32_MAX) throw EStreamError("Seek out of range");
  return static_cast<int32_t>(position);
}

void TFileStream::SetSize(int32_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  if (!file_) throw EStreamError("File is closed");
  // Buffered writes are flushed first, so they reach the file before its length changes under the
  // C runtime's buffer.
  std::fflush(file_);
#ifdef _WIN32
  const int rc = _chsize(_fileno(file_), size);
#else
  const int rc = ftruncate(fileno(file_), size);
#endif
  if (rc != 0) throw EStreamError("Cannot set the size of \"" + fileName_ + "\"");
  // A position left past the new end is moved to the end, as TMemoryStream::SetSize does.
  if (Seek(0, soFromCurrent) > size) Seek(size, soFromBeginning);
}

// --- CopyStream ------------------------------------------------------------

int32_t CopyStream(TStream& source, TStream& destination, int32_t sourcePosition, int32_t count,
                   int32_t destinationPosition) {
  // -1 leaves a stream where it is; any other value is an absolute position.
  if (sourcePosition != -1) source.SetPosition(sourcePosition);
  if (destinationPosition != -1) destination.SetPosition(destinationPosition);
  // A count of -1 means everything that remains: a size of 100 at position 30 copies 70 bytes.
  if (count == -1) count = source.GetSize() - source.GetPosition();
  if (count <= 0) return 0;
  constexpr int32_t kChunk = 32764;
  // The buffer is only as large as the copy needs, so a 100-byte copy allocates 100 bytes rather
  // than a whole chunk.
  std::vector<uint8_t> buffer(static_cast<size_t>(count < kChunk ? count : kChunk));
  int32_t done = 0;
  while (done < count) {
    // For example, 70000 bytes go across as 32764, then 32764, then 4472.
    const int32_t n = count - done < kChunk ? count - done : kChunk;
    // ReadBuffer raises on a short read, so stale buffer contents are never written on.
    source.ReadBuffer(buffer.data(), n);
    destination.WriteBuffer(buffer.data(), n);
    done += n;
  }
  return done;
}

}  // namespace satchel
