// The extraction loop and its per-entry operations.
#include <memory>
#include <new>

#include "diag/debug_log.h"
#include "storage/errors.h"
#include "stub/decode_entry.h"
#include "stub/extractor.h"
#include "stub/run_state.h"
#include "stub/text_utils.h"

namespace satchel {

namespace {

const char* const kCannotWriteText =
    "Cannot write to file:\\n\"%s\"\\n\\nPossible reasons:\\n1. Disk is full or inaccessible.\\n2. The "
    "file is in use by system or another program.\\n3. Source data is corrupted.\\n\\nTIP: If disk is "
    "accessible and has enough free \\nspace, try to restart your machine, then try\\nagain. If the "
    "problem persists, please\\ncontact the product vendor.";

// Copies exactly count bytes; EReadError when the source ends first.
void CopyBytes(TStream& source, TStream& target, int32_t count) {
  constexpr int32_t kChunk = 61440;
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
  while (count > 0) {
    int32_t n = source.Read(chunk.get(), count < kChunk ? count : kChunk);
    if (n <= 0) throw EReadError("The package ends inside an entry");
    target.WriteBuffer(chunk.get(), n);
    count -= n;
  }
}

// Runs on every way out of the loop, an abort included.
class TNotifyOnExit {
 public:
  TNotifyOnExit(TSetupHost& host, int code) : host_(host), code_(code) {}
  ~TNotifyOnExit() { host_.NotifyHost(code_); }

 private:
  TSetupHost& host_;
  int code_;
};

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void TQVExtractor::DoExtractFiles(TProgressSink* dialog) {
  RunState& run = Run();
  const bool batch = run.RunInBatchMode || dialog == nullptr;
  host_.NotifyHost(4);
  TNotifyOnExit notifyEnd(host_, 5);

  const int32_t count = static_cast<int32_t>(Header->Entries.size());
  // An empty package: the bar simply goes to its end.
  const double step = count > 0 ? 100.0 / count : 100.0;
  if (!batch) {
    dialog->SetProgress(RoundHalfEven(step / 2));
    host_.ProcessOneMessage();
  }
  const uint32_t start = host_.TickCount();
  run.ExtractCancelled = false;
  bool dataRead = false;
  int32_t i = 0;
  while (i < count) {
    const TFileInfo& entry = Header->Entries[i];
    std::string path;
    // Where this entry's bytes begin: Retry and Ignore need it even when an
    // error left the stream inside the entry.
    const int32_t entryStart = PackageStream->GetPosition();
    // Reset for every attempt: an error before this entry's bytes were
    // taken must offer Retry and Ignore even after an entry that was read.
    dataRead = false;
    try {
      if (!batch) host_.ProcessOneMessage();
      path = GetEntryPath(i);
      if (BeforeExtractEntry(path, entry)) {
        dataRead = false;
        ReleaseTargetFile(path);
        std::unique_ptr<TStream> target = host_.OpenTargetFile(path);
        try {
          std::unique_ptr<TMemoryStream> buffer(new TMemoryStream());
          if (entry.StoredSize > 0) {
            buffer->SetSize(entry.StoredSize);
            // A package that ends inside an entry is corrupt, also for a
            // stored entry that no decoder would check.
            PackageStream->ReadBuffer(buffer->Data().data(), entry.StoredSize);
          }
          dataRead = true;
          buffer->SetPosition(0);
          DecodeEntry(*buffer, *target, Password, entry);
        } catch (const std::exception& first) {
          // Decode once more through a temporary file (the entry may be too
          // large for memory). The target starts over so that a partial first
          // attempt leaves nothing behind.
          dataRead = false;
          PackageStream->SetPosition(entryStart);
          target->SetPosition(0);
          target->SetSize(0);
          std::string tempPath = host_.MakeUniqueName("", ".tmp");
          {
            std::unique_ptr<TStream> temp = host_.CreateNewFile(tempPath);
            try {
              CopyBytes(*PackageStream, *temp, entry.StoredSize);
              dataRead = true;
              temp->SetPosition(0);
              DecodeEntry(*temp, *target, Password, entry);
            } catch (...) {
              temp.reset();
              host_.RemoveFile(tempPath);
              throw;
            }
          }
          host_.RemoveFile(tempPath);
          DebugLog("*** Extract file exception: \"" + std::string(first.what()) + "\"");
        }
      } else {
        PackageStream->Seek(entry.StoredSize, soFromCurrent);
      }

      if (batch)
        run.ExtractCancelled = false;
      else {
        run.ExtractCancelled = !dialog->SetProgress(RoundHalfEven((i + 1) * step));
        host_.ProcessOneMessage();
      }
      if (run.ExtractCancelled) break;
      AfterExtractEntry(path, entry);
      ++i;
    } catch (const std::exception& error) {
      DebugLog("DoExtractFiles Exception. Error: \"" + host_.LastErrorText() + "\" \"" + error.what() + "\"");
      std::string text = ConvertLineBreaks(kCannotWriteText);
      text.replace(text.find("%s"), 2, path);
      if (batch) RecordHiddenMessage(8, "Setup Extract Files Code 261", text);
      int answer = host_.ShowMessageBox(text, "Error",
                                    mbIconError | mbSetForeground | mbTopmost |
                                        (dataRead ? mbOKCancel : mbAbortRetryIgnore));
      if (answer == idIgnore) {
        PackageStream->SetPosition(entryStart + entry.StoredSize);
        ++i;
      } else if (answer == idRetry) {
        PackageStream->SetPosition(entryStart);
      } else {
        run.ExtractCancelled = true;
        break;
      }
    }
  }

  if (!batch) {
    if (!run.ExtractCancelled) {
      uint32_t elapsed = host_.TickCount() - start;
      if (elapsed < 1200) {
        dialog->SetProgress(95);
        host_.WaitPumping(1200 - elapsed);
      }
      dialog->SetProgress(100);
      host_.WaitPumping(500);
    }
    dialog->FinishProgress(!run.ExtractCancelled);
  }
}

bool TQVExtractorSL::BeforeExtractEntry(std::string& path, const TFileInfo& entry) {
  if (Header->HasFlag(hfClientLibrary) && !ClientDll.GetExtractedFileName(path)) return false;
  const TStringList& folders = HeaderSL().Folders;
  bool ok;
  if (!folders.empty() && entry.FolderIndex != -1) {
    const std::string& folder = folders.at(entry.FolderIndex);
    ok = HeaderSL().RecordsFolderForUninstall(entry.FolderIndex)
             ? host_.ForceFolders(folder, &UninstallFolders)
             : host_.ForceFolders(folder, nullptr);
  } else {
    ok = host_.ForceFolders(DirectoryOf(path), nullptr);
  }
  if (!ok) throw EAbort();
  return true;
}

void TQVExtractorSL::ReleaseTargetFile(std::string& path) {
  host_.ReleaseLockedFile(path, LockedFiles, ReplacementFiles);
}

void TQVExtractorSL::AfterExtractEntry(const std::string& path, const TFileInfo& entry) {
  const TQVHeaderSL& header = HeaderSL();
  if (!header.Folders.empty() && header.RecordsFolderForUninstall(entry.FolderIndex))
    UninstallFiles.push_back(path);
  if (header.StampFileTime) host_.SetFileTimes(path, header.FileTime, 0, header.FileTime);
  ExtractedFiles.push_back(path);
}

}  // namespace satchel
