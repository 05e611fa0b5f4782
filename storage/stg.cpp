/*
 * Opens a storage file, checks its header, unscrambles its directory and checks the password, then
 * answers searches and extracts entries through the filter pipeline. Open reads the header, then
 * the directory at HeaderSize() plus DataSize(). On AutoCompact it rewrites the file without
 * deleted entries and opens it again. Entries are opened as pipelined views onto regions of the
 * one file stream and kept in openEntries_ until closed. The Stg* functions wrap this behind
 * pointer handles, which are registered in a process-wide set so that stale or foreign pointers
 * are refused.
 */
#include "storage/stg.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>

#include "storage/errors.h"
#include "storage/fifo.h"
#include "storage/scrambler.h"

namespace satchel {

namespace {

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Registry of every handle StgOpen has returned and StgClose has not yet taken back; a
// function-local static, so it exists before first use.
std::set<TwbFileStg*>& LiveHandles() {
  static std::set<TwbFileStg*> handles;
  return handles;
}

bool ValidHandle(TStgHandle handle) { return handle && LiveHandles().count(handle) != 0; }

// Restores a stream's position on every path.
class TPositionGuard {
 public:
  explicit TPositionGuard(TStream& s) : stream_(s), position_(s.GetPosition()) {}
  // Swallows any error, because a destructor that throws while another exception is unwinding
  // would end the program.
  ~TPositionGuard() {
    try {
      stream_.SetPosition(position_);
    } catch (...) {
    }
  }

 private:
  TStream& stream_;
  int32_t position_;
};

}  // namespace

TwbFileStg::TwbFileStg(TFileSystem* fileSystem) : fileSystem_(fileSystem ? fileSystem : &DefaultFileSystem()) {}

TwbFileStg::~TwbFileStg() { Close(); }

// Version 257 adds a 4-byte size at 200 and the extra block at 204, so with a 10-byte extra block
// data starts at 214; other versions start at 200.
int32_t TwbFileStg::HeaderSize() const { return Version() == kStgVersion257 ? 204 + extraSize_ : kStgHeaderImageSize; }

uint16_t TwbFileStg::Open(const std::string& fileName, const std::string& password) {
  if (opened_) return stgAlreadyOpen;
  // Cut to 16 characters, matching what the writer enciphered into the password check.
  password_ = password.substr(0, kStgPasswordMax);
  fileName_ = fileName;
  file_ = std::make_unique<TFileStream>(fileName, TFileStream::fmOpenReadWrite);
  // Set before reading so that every failure path below can clean up through Close.
  opened_ = true;
  uint16_t code = stgOk;
  try {
    ReadHeader(*file_);
  } catch (const std::exception&) {
    code = stgBadHeader;
  }
  // Only version 257 and later are held to the magic number.
  if (code == stgOk && Version() >= kStgVersion257 && Magic() != kStgMagic) code = stgBadHeader;
  if (code != stgOk) {
    Close();
    return code;
  }
  // Computed from the header flags once; every entry opened later uses these filter bits.
  pipelineFlags_ = StgPipelineFlags(Flags());
  try {
    ReadDirectory();
  } catch (const std::exception&) {
    // A directory that cannot be read makes the file as unusable as a bad header.
    Close();
    return stgBadHeader;
  }
  if ((Flags() & sfPasswordProtected) && !CheckPassword()) {
    Close();
    return stgWrongPassword;
  }
  // Open then returns whatever Compact returns, and Compact itself ends by reopening the file.
  if ((Flags() & sfAutoCompact) && !compacted_) return Compact();
  return stgOk;
}

uint16_t TwbFileStg::Close() {
  if (opened_) {
    extra_.clear();
    openEntries_.clear();
    file_.reset();
    // Updates the write time only when a directory was rewritten, as Compact does.
    if (directoryWritten_) fileSystem_->TouchLastWriteTime(fileName_);
  }
  opened_ = false;
  return stgOk;
}

void TwbFileStg::ReadHeader(TStream& stream) {
  TPositionGuard guard(stream);
  stream.SetPosition(0);
  stream.ReadBuffer(header_, kStgHeaderImageSize);
  extraSize_ = 0;
  extra_.clear();
  if (Version() == kStgVersion257) {
    uint8_t size[4];
    stream.ReadBuffer(size, 4);
    const int32_t extraSize = static_cast<int32_t>(stg_bytes::Get32(size));
    // Never trust the size further than the file reaches.
    if (extraSize < 0 || extraSize > stream.GetSize() - 204) throw EReadError("Invalid extra block size");
    extraSize_ = extraSize;
    extra_.resize(static_cast<size_t>(extraSize));
    stream.ReadBuffer(extra_.data(), extraSize);
  }
}

void TwbFileStg::WriteHeader(TStream& stream) {
  TPositionGuard guard(stream);
  stream.SetPosition(0);
  stream.WriteBuffer(header_, kStgHeaderImageSize);
  if (Version() == kStgVersion257) {
    uint8_t size[4];
    stg_bytes::Put32(size, static_cast<uint32_t>(extraSize_));
    stream.WriteBuffer(size, 4);
    if (extraSize_ > 0) stream.WriteBuffer(extra_.data(), extraSize_);
  }
}

void TwbFileStg::ReadDirectory() {
  directory_.clear();
  TPositionGuard guard(*file_);
  // Computed in 64 bits so that a large DataSize cannot wrap around and slip past the file-size
  // check.
  const int64_t offset = static_cast<int64_t>(HeaderSize()) + DataSize();
  const int32_t fileSize = file_->GetSize();
  if (DataSize() < 0 || offset + 4 > fileSize) throw EReadError("Invalid directory offset");
  file_->SetPosition(static_cast<int32_t>(offset));
  TXORScrambler scrambler;
  uint8_t countBytes[4];
  file_->ReadBuffer(countBytes, 4);
  scrambler.Unscramble(countBytes, 4);
  const int32_t count = static_cast<int32_t>(stg_bytes::Get32(countBytes));
  // Each record takes 145 bytes, so 1000 bytes after the count hold at most 6 records; a larger
  // count means corruption.
  if (count < 0 || count > (fileSize - offset - 4) / kStgDirEntrySize) throw EReadError("Invalid directory size");
  directory_.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    auto entry = std::make_unique<TStgDirEntry>();
    file_->ReadBuffer(entry->raw, kStgDirEntrySize);
    // Each record is unscrambled on its own, matching the writer, because the word grid restarts
    // at every call.
    scrambler.Unscramble(entry->raw, kStgDirEntrySize);
    // The name is read before entry is moved into the pair; reading it inside the same call could
    // touch a moved-from pointer.
    std::string name = entry->Name();
    directory_.emplace_back(std::move(name), std::move(entry));
  }
}

void TwbFileStg::WriteDirectory(TStream& stream) {
  // Set first, so Close updates the write time even if writing fails partway.
  directoryWritten_ = true;
  TPositionGuard guard(stream);
  stream.SetPosition(DirectoryOffset());
  TXORScrambler scrambler;
  uint8_t countBytes[4];
  stg_bytes::Put32(countBytes, static_cast<uint32_t>(directory_.size()));
  scrambler.Scramble(countBytes, 4);
  stream.WriteBuffer(countBytes, 4);
  for (const auto& item : directory_) {
    // Scrambles a copy so that the in-memory directory stays readable.
    TStgDirEntry copy = *item.second;
    scrambler.Scramble(copy.raw, kStgDirEntrySize);
    stream.WriteBuffer(copy.raw, kStgDirEntrySize);
  }
}

// The password check sits at header offset 172.
bool TwbFileStg::CheckPassword() const { return StgCheckPassword(password_, header_ + 172); }

uint16_t TwbFileStg::Compact() {
  int64_t live = 0;
  // Deleted entries are dropped from the in-memory directory first, so the sum below counts only
  // live ones.
  directory_.erase(std::remove_if(directory_.begin(), directory_.end(),
                                  [](const auto& item) { return (item.second->Attributes() & kStgAttrDeleted) != 0; }),
                   directory_.end());
  for (const auto& item : directory_) {
    if (item.second->StoredSize() < 0) throw EReadError("Invalid entry size");
    live += static_cast<int64_t>(item.second->StoredSize()) + PipelineSize();
  }
  // Each region is PipelineSize bytes of filter headers followed by the stored data. Two live
  // entries of 100 and 50 bytes with PipelineSize 30 give 210, and a DataSize of 210 means there
  // is no gap to reclaim.
  if (live == DataSize()) return stgOk;
  if (live > INT32_MAX || PipelineSize() < 0) throw EReadError("Invalid entry size");
  // Nameless entries are not carried into the new file, so the size is summed again without them.
  directory_.erase(std::remove_if(directory_.begin(), directory_.end(),
                                  [](const auto& item) { return item.first.empty(); }),
                   directory_.end());
  live = 0;
  for (const auto& item : directory_) live += static_cast<int64_t>(item.second->StoredSize()) + PipelineSize();
  SetDataSize(static_cast<int32_t>(live));
  tempFileName_.clear();
  std::exception_ptr failure;
  try {
    tempFileName_ = fileSystem_->CreateTempFileName(ExtractFolder(fileName_));
    // Writes the new file as a temporary file beside the original: the header with the new
    // DataSize first, then each region in directory order, then the directory.
    TFileStream out(tempFileName_, TFileStream::fmCreate);
    WriteHeader(out);
    out.SetPosition(HeaderSize());
    for (auto& item : directory_) {
      const int32_t newOffset = out.GetPosition();
      const int32_t regionSize = PipelineSize() + item.second->StoredSize();
      if (regionSize > 0) CopyStream(*file_, out, item.second->RegionOffset(), regionSize, -1);
      // Regions are packed end to end, so an entry's new offset is where its copy began.
      item.second->SetRegionOffset(newOffset);
    }
    WriteDirectory(out);
    out.Close();
  } catch (...) {
    failure = std::current_exception();
  }
  // The source stream must be closed before the file can be replaced and reopened.
  Close();
  if (failure) {
    // The original file is untouched; only the unfinished copy goes.
    if (!tempFileName_.empty()) fileSystem_->RemoveFile(tempFileName_);
    std::rethrow_exception(failure);
  }
  // Replacing in one step never leaves the storage without a complete file.
  if (!fileSystem_->RenameFile(tempFileName_, fileName_)) fileSystem_->RemoveFile(tempFileName_);
  // Set before Open, so the AutoCompact check in Open sees it and does not compact again.
  compacted_ = true;
  return Open(fileName_, password_);
}

int32_t TwbFileStg::FindMatch(const TStgSearchRec* search, int32_t start) const {
  // A negative start is clamped to 0.
  for (size_t i = static_cast<size_t>(std::max(start, 0)); i < directory_.size(); ++i) {
    // Without a search record, the first entry at or after start matches.
    if (!search) return static_cast<int32_t>(i);
    const TStgDirEntry& entry = *directory_[i].second;
    const std::string name = search->Name.substr(0, kStgNameMax);
    // Names compare case-insensitively; an entry matches only if it shares at least one attribute
    // bit with the low 16 bits of the mask.
    if ((name.empty() || SameTextIgnoringCase(name, entry.Name())) &&
        (entry.Attributes() & static_cast<uint16_t>(search->Mask & 0xFFFF)) != 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TwbFileStg::FindEntryById(int32_t id) const {
  for (size_t i = 0; i < directory_.size(); ++i)
    if (directory_[i].second->Id() == id) return static_cast<int32_t>(i);
  return -1;
}

TPipedFile& TwbFileStg::OpenEntry(int32_t regionOffset, uint8_t mode) {
  if (!file_) throw EStreamError("Storage is not open");
  auto* window = new TConnectedStream(*file_, regionOffset);
  // The pipeline works on a stream window that starts at the entry's region offset.
  openEntries_.push_back(std::make_unique<TPipedFile>(password_, true, pipelineFlags_, window, fileSystem_));
  TPipedFile& entry = *openEntries_.back();
  stg_bytes::Put32(header_ + 196, static_cast<uint32_t>(entry.DataOffset()));
  try {
    entry.Open(mode);
  } catch (...) {
    // Drops the failed entry so that openEntries_ holds only opened ones.
    openEntries_.pop_back();
    throw;
  }
  // The reference stays valid while the entry is in openEntries_, because the unique_ptr keeps the
  // object in place when the vector grows.
  return entry;
}

void TwbFileStg::CloseEntry(TPipedFile* entry) {
  openEntries_.erase(std::remove_if(openEntries_.begin(), openEntries_.end(),
                                    [entry](const auto& p) { return p.get() == entry; }),
                     openEntries_.end());
}

uint16_t TwbFileStg::ExtractEntry(int32_t id, const std::string& fileName) {
  const int32_t index = FindEntryById(id);
  if (index < 0) return stgNoSuchId;
  TPipedFile* entry = nullptr;
  uint16_t code = stgOk;
  try {
    // Any failure while opening or extracting becomes stgExtractFailed; the entry is closed either
    // way.
    entry = &OpenEntry(directory_[static_cast<size_t>(index)].second->RegionOffset(), pmRead);
    entry->ExtractTo(fileName);
  } catch (...) {
    code = stgExtractFailed;
  }
  if (entry) CloseEntry(entry);
  return code;
}

// --- handle interface ------------------------------------------------------

uint16_t StgOpen(const std::string& fileName, const std::string& password, TStgHandle& handle,
                 TFileSystem* fileSystem) {
  handle = nullptr;
  TFileSystem& fs = fileSystem ? *fileSystem : DefaultFileSystem();
  // Checked first because Open raises an error, rather than returning a code, when the file cannot
  // be opened.
  if (!fs.FileExists(fileName)) return stgFileNotFound;
  auto storage = std::make_unique<TwbFileStg>(&fs);
  const uint16_t code = storage->Open(fileName, password);
  // On failure the unique_ptr destroys the storage, so no handle is issued.
  if (code != stgOk) return code;
  handle = storage.release();
  LiveHandles().insert(handle);
  return stgOk;
}

uint16_t StgClose(TStgHandle handle) {
  if (!ValidHandle(handle)) return stgInvalidHandle;
  // Removed from the registry before deletion, so any later call with the same pointer gets
  // stgInvalidHandle.
  LiveHandles().erase(handle);
  handle->Close();
  delete handle;
  return stgOk;
}

uint16_t StgFindFirst(TStgHandle handle, const TStgSearchRec* search, TStgEntryInfo& info) {
  if (!ValidHandle(handle)) return stgInvalidHandle;
  auto state = std::make_shared<TStgSearchState>();
  if (search) {
    // The search record is copied, so the caller's record need not outlive the search.
    state->Search = std::make_unique<TStgSearchRec>(*search);
    state->Search->Name = state->Search->Name.substr(0, kStgNameMax);
  }
  // Stored even when nothing matches, so StgFindClose has a state to release.
  info.SearchHandle = state;
  const int32_t index = handle->FindMatch(state->Search.get(), 0);
  if (index < 0) return stgNoMatch;
  // Index stays -1 when nothing matches.
  state->Index = index;
  const TStgDirEntry& e = *handle->Directory()[static_cast<size_t>(index)].second;
  info.Name = e.Name();
  info.Id = e.Id();
  info.Attributes = e.Attributes();
  info.Value81 = e.Value81();
  info.Value73 = e.Value73();
  info.StoredSize = e.StoredSize();
  info.Value93 = e.Value93();
  info.Value85 = e.Value85();
  info.Value101 = e.Value101();
  return stgOk;
}

uint16_t StgFindClose(TStgHandle handle, TStgEntryInfo& info) {
  if (!ValidHandle(handle)) return stgInvalidHandle;
  info.SearchHandle.reset();
  return stgOk;
}

uint16_t StgExtract(TStgHandle handle, int32_t id, const std::string& fileName) {
  if (!ValidHandle(handle)) return stgInvalidHandle;
  return handle->ExtractEntry(id, fileName);
}

}  // namespace satchel
