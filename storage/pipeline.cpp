/*
 * Implements the filter chain. Each TDataFilter passes data to the filter below it, and the
 * TSourceFilter at the bottom touches the entry stream. TPipeline records every filter in filters_
 * and serves their 8-byte headers at fixed offsets. Open runs top-down, with each filter loading
 * its header before opening the next. Close on a writing chain flushes, closes the filter below
 * and only then stores its own header. TPipedFile builds a pipeline from flag bits and extracts an
 * entry to a file.
 */
#include "storage/pipeline.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "storage/crypt_filter.h"
#include "storage/errors.h"
#include "storage/file_system.h"
#include "storage/scrambler.h"
#include "storage/zip_filter.h"

namespace satchel {

namespace {

void PutLE32(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  p[0] = uint8_t(u);
  p[1] = uint8_t(u >> 8);
  p[2] = uint8_t(u >> 16);
  p[3] = uint8_t(u >> 24);
}

// Reassembles the bytes in unsigned arithmetic, so a negative value stored by PutLE32 reads back
// unchanged.
int32_t GetLE32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

}  // namespace

// --- TDataFilter -----------------------------------------------------------

TDataFilter::TDataFilter(std::unique_ptr<TDataFilter> next) : next_(std::move(next)) {}

// Runs while the object is already a plain TDataFilter, so only the base Close and Flush are
// reached here.
TDataFilter::~TDataFilter() { CloseQuietly(); }

void TDataFilter::CloseQuietly() noexcept {
  try {
    Close();
  } catch (...) {
    // Destruction cannot report; the owner closes explicitly to see errors.
  }
}

int32_t TDataFilter::Read(void* buffer, int32_t count) {
  const int32_t n = next_ ? next_->Read(buffer, count) : 0;
  bytesRead_ += n;
  return n;
}

int32_t TDataFilter::Write(const void* buffer, int32_t count) {
  // Sizes grow only when a next filter exists; both grow by count because this filter passes data
  // through unchanged.
  if (count <= 0) return 0;
  int32_t n = 0;
  if (next_) {
    plainSize_ += count;
    packedSize_ += count;
    n = next_->Write(buffer, count);
  }
  bytesWritten_ += n;
  return n;
}

int32_t TDataFilter::Seek(int32_t, int) { throw EStreamError("Invalid stream operation"); }

void TDataFilter::Open(uint8_t mode) {
  mode_ = mode;
  opened_ = true;
  // The header is loaded before the next filter opens, so headers are read from the top filter
  // downward.
  if (Reading() && headerIO_) {
    uint8_t header[kHeaderSize];
    headerIO_->ReadFilterHeader(*this, header);
    plainSize_ = GetLE32(header);
    packedSize_ = GetLE32(header + 4);
  }
  if (next_) next_->Open(mode);
}

void TDataFilter::Close() {
  if (!opened_) return;
  struct ClearOpened {
    bool& flag;
    ~ClearOpened() { flag = false; }
  } clear{opened_};
  if (!Reading()) {
    Flush();
    // The lower filter closes, and stores its header, before this one does, so headers are written
    // bottom-up.
    if (next_) next_->Close();
    if (headerIO_) {
      uint8_t header[kHeaderSize];
      PutLE32(header, plainSize_);
      PutLE32(header + 4, packedSize_);
      headerIO_->WriteFilterHeader(*this, header);
    }
  }
}

void TDataFilter::Flush() {
  if (next_) next_->Flush();
}

// --- TSourceFilter ---------------------------------------------------------

int32_t TSourceFilter::Read(void* buffer, int32_t count) {
  if (!stream_) throw EAbort();
  const int64_t left = static_cast<int64_t>(packedSize_) - bytesRead_;
  // Never reads past PackedSize: with packedSize_ 100, bytesRead_ 96 and count 10, only 4 bytes
  // are asked for.
  if (count > left) count = static_cast<int32_t>(left < 0 ? 0 : left);
  if (count <= 0) return 0;
  const int32_t n = stream_->Read(buffer, count);
  bytesRead_ += n;
  return n;
}

int32_t TSourceFilter::Write(const void* buffer, int32_t count) {
  if (!stream_) throw EAbort();
  if (count <= 0) return 0;
  plainSize_ += count;
  const int32_t n = stream_->Write(buffer, count);
  // PackedSize counts the bytes offered, not the count the stream returned.
  packedSize_ += count;
  bytesWritten_ += n;
  return n;
}

int32_t TSourceFilter::Seek(int32_t offset, int origin) {
  if (!stream_) throw EAbort();
  return stream_->Seek(offset, origin);
}

// --- TPipeline -------------------------------------------------------------

TPipeline::TPipeline(TStream& stream) : stream_(stream) {
  auto source = std::make_unique<TSourceFilter>();
  source_ = source.get();
  source_->SetStream(&stream_);
  source_->SetHeaderIO(this);
  filters_.push_back(source_);
  top_ = std::move(source);
  // With only the source, HeaderOffset(0) is 2 + 8 = 10.
  dataOffset_ = HeaderOffset(static_cast<int32_t>(filters_.size()) - 1);
}

TPipeline::~TPipeline() {
  if (opened_) {
    try {
      Close();
    } catch (...) {
      // See TDataFilter::CloseQuietly.
    }
  }
  top_.reset();
}

// Gives the offset just past header n, counting the prefix. n = -1 gives 2, the start of the
// source's header; with three filters, HeaderOffset(2) is 2 + 24 = 26.
int32_t TPipeline::HeaderOffset(int32_t n) const {
  n = std::min(n, static_cast<int32_t>(filters_.size()) - 1);
  int32_t offset = kPrefixSize;
  for (int32_t i = 0; i <= n; ++i) offset += filters_[static_cast<size_t>(i)]->HeaderSize();
  return offset;
}

void TPipeline::AddFilter(TFilterFactory factory) {
  // The new filter takes ownership of the old top, so the whole chain stays owned by the top
  // alone.
  std::unique_ptr<TDataFilter> filter = factory(std::move(top_));
  filter->SetHeaderIO(this);
  top_ = std::move(filter);
  filters_.push_back(top_.get());
  dataOffset_ = HeaderOffset(static_cast<int32_t>(filters_.size()) - 1);
}

void TPipeline::AddPasswordFilter(TFilterFactory factory, const std::string& password) {
  AddFilter(factory);
  auto* protectedFilter = dynamic_cast<TPswProtectedFilter*>(top_.get());
  if (!protectedFilter) throw ESatchelError("Filter does not take a password");
  protectedFilter->SetPassword(password);
}

int32_t TPipeline::IndexOf(const TDataFilter& filter) const {
  for (size_t i = 0; i < filters_.size(); ++i)
    if (filters_[i] == &filter) return static_cast<int32_t>(i);
  return -1;
}

void TPipeline::ReadFilterHeader(TDataFilter& filter, uint8_t* header) {
  const int32_t index = IndexOf(filter);
  if (index < 0) return;
  const int32_t position = stream_.GetPosition();
  // index - 1 gives the start of this filter's own header; the stream position is restored
  // afterwards so data transfer resumes where it was.
  stream_.SetPosition(HeaderOffset(index - 1));
  stream_.ReadBuffer(header, filter.HeaderSize());
  stream_.SetPosition(position);
}

void TPipeline::WriteFilterHeader(TDataFilter& filter, const uint8_t* header) {
  const int32_t index = IndexOf(filter);
  if (index < 0) return;
  const int32_t position = stream_.GetPosition();
  stream_.SetPosition(HeaderOffset(index - 1));
  stream_.WriteBuffer(header, filter.HeaderSize());
  stream_.SetPosition(position);
}

void TPipeline::Open(uint8_t mode) {
  mode_ = mode;
  opened_ = true;
  top_->Open(mode);
  // Placed after the cascade, so data transfer starts at DataOffset whatever position the stream
  // had before.
  stream_.SetPosition(dataOffset_);
}

void TPipeline::Close() {
  // Cleared first, so the destructor does not try again when Close throws.
  opened_ = false;
  top_->Close();
}

void TPipeline::CopyTo(TStream& destination) {
  stream_.SetPosition(dataOffset_);
  const int32_t size = GetSize();
  if (size < 0) throw EReadError("Invalid entry size");
  if (size == 0) return;
  constexpr int32_t kChunk = 32764;
  // Example size 70000: reads of 32764, 32764 and 4472 bytes.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(size, kChunk)));
  for (int32_t done = 0; done < size;) {
    const int32_t n = std::min(static_cast<int32_t>(buffer.size()), size - done);
    if (top_->Read(buffer.data(), n) != n) throw EReadError();
    destination.WriteBuffer(buffer.data(), n);
    done += n;
  }
}

// --- TPipedFile ------------------------------------------------------------

TPipedFile::TPipedFile(const std::string& password, bool ownsStream, uint8_t flags, TStream* stream,
                       TFileSystem* fileSystem)
    : stream_(stream), ownsStream_(ownsStream), fileSystem_(fileSystem ? fileSystem : &DefaultFileSystem()) {
  try {
    stream_->SetPosition(0);
    pipeline_ = std::make_unique<TPipeline>(*stream_);
    // Blowfish sits lowest and zip on top, so written data pass through the zip filter, then the
    // XOR scrambler filter, then Blowfish.
    if (flags & pfBlowfish) pipeline_->AddPasswordFilter(MakeFilter<TBlowFishFilter>, password);
    if (flags & pfXorScramble) pipeline_->AddFilter(MakeFilter<TXORScramblerFilter>);
    if (flags & pfZip) pipeline_->AddFilter(MakeFilter<TZipFilter>);
  } catch (...) {
    pipeline_.reset();
    if (ownsStream_) delete stream_;
    throw;
  }
}

TPipedFile::~TPipedFile() {
  if (opened_) {
    try {
      Close();
    } catch (...) {
      // See TDataFilter::CloseQuietly.
    }
  }
  // The pipeline refers to the stream, so it goes before the stream is deleted.
  pipeline_.reset();
  if (ownsStream_) delete stream_;
}

void TPipedFile::Open(uint8_t mode) {
  mode_ = mode;
  pipeline_->Open(mode);
  opened_ = true;
}

void TPipedFile::Close() {
  opened_ = false;
  pipeline_->Close();
}

void TPipedFile::ExtractTo(const std::string& fileName) {
  if (fileSystem_->FileExists(fileName)) fileSystem_->ResetAttributes(fileName);
  std::exception_ptr failure;
  {
    TFileStream file(fileName, TFileStream::fmCreate);
    try {
      pipeline_->CopyTo(file);
      file.Close();  // buffered data can still fail to reach the disk here
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The inner scope has already destroyed the file stream before the partial file is removed;
  // RemoveFile's result is ignored so the original error is the one raised.
  if (failure) {
    // A partial file must not be mistaken for an extracted one.
    fileSystem_->RemoveFile(fileName);
    std::rethrow_exception(failure);
  }
}

}  // namespace satchel
