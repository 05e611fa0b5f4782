// The filter pipeline: a stack of stream filters over one positioned stream
// that turns an entry's data region back into plain bytes (mode 1, read) or
// produces it from plain bytes (mode 14, write).
//
// Region layout: a 2-byte prefix the pipeline never touches, one 8-byte
// header per filter (source filter first, PlainSize then PackedSize, both
// little-endian), then the bytes as the source filter stored them, from
// DataOffset. Headers are read on Open and written bottom-up on Close.
//
// The top filter owns the chain below it; the pipeline owns the top.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/stream.h"

namespace satchel {

class TFileSystem;
class TDataFilter;

enum TPipeMode : uint8_t { pmRead = 1, pmWrite = 14 };

// Receives a filter's 8-byte header when it must be loaded or stored.
class TFilterHeaderIO {
 public:
  virtual ~TFilterHeaderIO() = default;
  virtual void ReadFilterHeader(TDataFilter& filter, uint8_t* header) = 0;
  virtual void WriteFilterHeader(TDataFilter& filter, const uint8_t* header) = 0;
};

class TDataFilter : public TStream {
 public:
  static constexpr uint16_t kHeaderSize = 8;

  explicit TDataFilter(std::unique_ptr<TDataFilter> next);
  // Closes an open filter (errors are dropped here) and frees the chain.
  ~TDataFilter() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Only the source filter can seek; the others raise EStreamError.
  int32_t Seek(int32_t offset, int origin) override;

  virtual int32_t GetPlainSize() { return plainSize_; }
  virtual int32_t GetPackedSize() { return packedSize_; }
  virtual void Open(uint8_t mode);
  virtual void Close();
  virtual void Flush();

  void SetHeaderIO(TFilterHeaderIO* io) { headerIO_ = io; }
  uint16_t HeaderSize() const { return headerSize_; }
  uint8_t Mode() const { return mode_; }
  bool Opened() const { return opened_; }
  bool Reading() const { return (mode_ & 1) != 0; }
  TDataFilter* Next() { return next_.get(); }
  int32_t BytesRead() const { return bytesRead_; }
  int32_t BytesWritten() const { return bytesWritten_; }
  void SetSizes(int32_t plainSize, int32_t packedSize) {
    plainSize_ = plainSize;
    packedSize_ = packedSize;
  }

 protected:
  // For destructors of filters that override Flush: close while the
  // derived part still exists.
  void CloseQuietly() noexcept;

  uint8_t mode_ = 0;
  uint16_t headerSize_ = kHeaderSize;
  bool opened_ = false;
  int32_t plainSize_ = 0;
  int32_t packedSize_ = 0;
  TFilterHeaderIO* headerIO_ = nullptr;
  std::unique_ptr<TDataFilter> next_;
  int32_t bytesRead_ = 0;
  int32_t bytesWritten_ = 0;
};

// The bottom filter: reads and writes the entry stream, never past PackedSize.
class TSourceFilter : public TDataFilter {
 public:
  TSourceFilter() : TDataFilter(nullptr) {}
  void SetStream(TStream* stream) { stream_ = stream; }
  TStream* Stream() { return stream_; }

  int32_t Read(void* buffer, int32_t count) override;    // EAbort without a stream
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, int origin) override;

 private:
  TStream* stream_ = nullptr;
};

// Creates a filter of some class over next (the "class reference").
using TFilterFactory = std::unique_ptr<TDataFilter> (*)(std::unique_ptr<TDataFilter> next);

template <class T>
std::unique_ptr<TDataFilter> MakeFilter(std::unique_ptr<TDataFilter> next) {
  return std::make_unique<T>(std::move(next));
}

class TPipeline : private TFilterHeaderIO {
 public:
  static constexpr uint16_t kPrefixSize = 2;

  explicit TPipeline(TStream& stream);
  ~TPipeline() override;
  TPipeline(const TPipeline&) = delete;
  TPipeline& operator=(const TPipeline&) = delete;

  void AddFilter(TFilterFactory factory);
  void AddPasswordFilter(TFilterFactory factory, const std::string& password);

  void Open(uint8_t mode);
  void Close();
  // Plain size of the entry: the top filter's PlainSize.
  int32_t GetSize() { return top_->GetPlainSize(); }
  // Copies the entry's plain bytes to destination; a short read from the
  // chain raises EReadError instead of writing undefined bytes.
  void CopyTo(TStream& destination);

  int32_t HeaderOffset(int32_t n) const;
  int32_t DataOffset() const { return dataOffset_; }
  TDataFilter& Top() { return *top_; }
  TDataFilter& Filter(size_t index) { return *filters_.at(index); }
  size_t FilterCount() const { return filters_.size(); }
  bool Opened() const { return opened_; }

 private:
  void ReadFilterHeader(TDataFilter& filter, uint8_t* header) override;
  void WriteFilterHeader(TDataFilter& filter, const uint8_t* header) override;
  int32_t IndexOf(const TDataFilter& filter) const;

  uint8_t mode_ = 0;
  bool opened_ = false;
  TStream& stream_;
  std::vector<TDataFilter*> filters_;  // index 0 is the source; not owning
  TSourceFilter* source_;
  std::unique_ptr<TDataFilter> top_;
  int32_t dataOffset_;
};

// Filter-selection bits of a piped file.
enum TPipeFlags : uint8_t { pfZip = 1, pfBlowfish = 2, pfXorScramble = 4 };

// Binds a pipeline to one entry region (the stream's position 0 is the
// region's first byte) and installs Blowfish, XOR scrambler and zip filters
// from the flag bits, in that order above the source.
class TPipedFile {
 public:
  TPipedFile(const std::string& password, bool ownsStream, uint8_t flags, TStream* stream,
             TFileSystem* fileSystem = nullptr);
  ~TPipedFile();
  TPipedFile(const TPipedFile&) = delete;
  TPipedFile& operator=(const TPipedFile&) = delete;

  void OpenRead() { Open(pmRead); }
  void OpenWrite() { Open(pmWrite); }
  void Open(uint8_t mode);
  void Close();
  int32_t DataOffset() const { return pipeline_->DataOffset(); }
  TPipeline& Pipeline() { return *pipeline_; }
  TDataFilter& Top() { return pipeline_->Top(); }

  // Writes the entry's plain bytes to a new file (an existing one is reset
  // to plain attributes and truncated first). A failure removes the partly
  // written file and re-raises.
  void ExtractTo(const std::string& fileName);

 private:
  TStream* stream_;
  std::unique_ptr<TPipeline> pipeline_;
  uint8_t mode_ = 0;
  bool opened_ = false;
  bool ownsStream_;
  TFileSystem* fileSystem_;
};

}  // namespace satchel
