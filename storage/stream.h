// The byte-stream base every layer presents (files, resources, memory,
// filters, zlib adapters, deciphering streams). Counts, sizes and offsets are
// signed 32-bit; size and position are derived from Seek.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace satchel {

enum SeekOrigin : int { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Return the number of bytes moved; fewer than asked at the end of data.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Returns the new position. origin: 0 beginning, 1 current, 2 end.
  virtual int32_t Seek(int32_t offset, int origin) = 0;
  // Streams that cannot change their size raise EStreamError.
  virtual void SetSize(int32_t size);

  int32_t GetSize();
  int32_t GetPosition() { return Seek(0, soFromCurrent); }
  void SetPosition(int32_t position) { Seek(position, soFromBeginning); }

  // Like Read/Write, but a short transfer raises EReadError/EWriteError.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
};

// A growable stream over memory it owns.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, int origin) override;
  void SetSize(int32_t size) override;

  const std::vector<uint8_t>& Data() const { return data_; }
  std::vector<uint8_t>& Data() { return data_; }

 private:
  std::vector<uint8_t> data_;
  int32_t position_ = 0;
};

// A read-only stream over memory owned by somebody else (a resource, a
// mapped file, a test buffer). Writing raises EWriteError.
class TMemoryViewStream : public TStream {
 public:
  TMemoryViewStream(const void* data, int32_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size < 0 ? 0 : size) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, int origin) override;

 private:
  const uint8_t* data_;
  int32_t size_;
  int32_t position_ = 0;
};

// A file stream over the C runtime (works natively and under mingw).
class TFileStream : public TStream {
 public:
  enum Mode { fmOpenRead, fmOpenReadWrite, fmCreate };
  // Raises EFOpenError ("Cannot open file "%s". %s") or, for fmCreate,
  // EFCreateError ("Cannot create file "%s". %s").
  TFileStream(const std::string& fileName, Mode mode);
  ~TFileStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, int origin) override;
  void SetSize(int32_t size) override;

  const std::string& FileName() const { return fileName_; }
  // Closes the file now and raises EWriteError when buffered data could not
  // be written; the stream is unusable afterwards. The destructor closes
  // silently.
  void Close();

 private:
  std::string fileName_;
  std::FILE* file_ = nullptr;
  bool lastWasWrite_ = false;
  void SwitchDirection(bool toWrite);
};

// Copies count bytes (-1: up to the source's end) from source to destination
// in chunks of at most 32764 bytes. A position of -1 leaves that stream where
// it is. A source that delivers less than asked raises EReadError, so a short
// copy never passes for a complete one. Returns the bytes copied.
int32_t CopyStream(TStream& source, TStream& destination, int32_t sourcePosition, int32_t count,
                   int32_t destinationPosition);

}  // namespace satchel
