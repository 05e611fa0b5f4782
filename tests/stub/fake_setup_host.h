// A TSetupHost over an in-memory file system, with scripted answers for the
// dialogs and message boxes and a journal of everything the setup asked of
// the platform. Paths are compared as given (the sequence never changes
// their case).
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "storage/errors.h"
#include "stub/setup_host.h"

namespace satchel::testing {

// Every override answers from the public fields below. A test sets those fields before running
// setup code, then inspects Files, Folders, Journal and ProgressPositions afterwards.
class TFakeSetupHost : public TSetupHost {
 public:
  // Contents of files, by path.
  std::map<std::string, std::string> Files;
  // These defaults make the drive and the GetTempDir folder exist, so temporary files can be
  // created without extra setup.
  std::set<std::string> Folders{"C:", "C:\\", "C:\\Temp"};
  // Files that cannot be deleted (in use); folders that cannot be made.
  std::set<std::string> LockedPaths;
  std::set<std::string> UnmakeableFolders;
  // Named resources, served by OpenResource as streams over the stored bytes; an unknown name
  // throws ESatchelError.
  std::map<std::string, std::vector<uint8_t>> Resources;
  std::set<std::string> ModuleFiles;  // package files that load
  std::string Program = "C:\\Setup\\setup.exe";
  // Answers, taken from the front; an empty queue answers Cancel/No.
  std::deque<int> MessageBoxAnswers;
  std::deque<bool> ConfirmAnswers;
  bool LicenseAnswer = true;
  std::deque<std::string> PasswordsTyped;
  bool ProgressCancelAt100 = false;
  // Everything asked, one line per call ("MessageBox Error 3", "Notify 4",
  // "RunAndWait C:\x.exe|-a", ...).
  std::vector<std::string> Journal;
  std::vector<int> ProgressPositions;

  std::string ProgramPath() override { return Program; }
  // Only the handle value 777 counts as a live window.
  bool IsWindow(std::uintptr_t window) override { return window == 777; }
  std::string BannerDateTime() override { return "//////////  2026-Dec-12 10:00:00"; }
  void WriteTextFile(const std::string& text, const std::string& path) override { Files[path] = text; }

  bool OpenPackageModule(const std::string& fileName) override {
    Journal.push_back("OpenPackageModule " + fileName);
    // An empty name always loads, and any other name loads only if it is listed in ModuleFiles;
    // every call is journaled either way.
    return fileName.empty() || ModuleFiles.count(fileName) > 0;
  }
  void ClosePackageModule() override { Journal.push_back("ClosePackageModule"); }
  std::unique_ptr<TStream> OpenResource(const std::string& name) override {
    auto it = Resources.find(name);
    if (it == Resources.end()) throw ESatchelError("Resource " + name + " not found");
    return std::make_unique<TMemoryViewStream>(it->second.data(), static_cast<int32_t>(it->second.size()));
  }
  bool LoadDialogLibrary(const std::string& path) override { return Files.count(path) > 0; }
  void UnloadDialogLibrary() override {}

  int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style,
                     bool = false) override {
    // Only the low four style bits, the button set, go into the journal and decide the default
    // answer. With no scripted answer left, a yes/no box returns idNo and any other box returns
    // idCancel.
    Journal.push_back("MessageBox " + caption + " " + std::to_string(style & 0xF));
    LastMessageBoxText = text;
    if (MessageBoxAnswers.empty()) return (style & 0xF) == mbYesNo ? idNo : idCancel;
    int answer = MessageBoxAnswers.front();
    MessageBoxAnswers.pop_front();
    return answer;
  }
  // Text of the most recent message box, kept because the journal line holds only the caption and
  // style.
  std::string LastMessageBoxText;
  bool ShowConfirmDlg(const std::string& caption, const std::string& text, const std::string&,
                      const std::string&) override {
    Journal.push_back("Confirm " + caption + "|" + text);
    if (ConfirmAnswers.empty()) return false;
    bool answer = ConfirmAnswers.front();
    ConfirmAnswers.pop_front();
    return answer;
  }
  void ShowMessageDlg(const std::string& caption, const std::string& text, const std::string&) override {
    Journal.push_back("Message " + caption + "|" + text);
  }
  bool ShowLicenseDlg(const std::string& text) override {
    Journal.push_back("License " + text);
    return LicenseAnswer;
  }
  bool ShowPasswordDlg(const std::string&, const std::string&, const std::string&, TPasswordCheck check,
                       const std::string&, const std::string&) override {
    Journal.push_back("Password");
    // Typed passwords are consumed in order until check accepts one. Rejected entries are gone for
    // good, and an exhausted queue cancels the dialog.
    while (!PasswordsTyped.empty()) {
      std::string typed = PasswordsTyped.front();
      PasswordsTyped.pop_front();
      if (check(typed)) return true;
    }
    return false;
  }

  // Sink handed to the work of RunProgressDlg: it records every position, and a false return asks
  // the work to stop.
  class Progress : public TProgressSink {
   public:
    explicit Progress(TFakeSetupHost& host) : host_(host) {}
    bool SetProgress(int position) override {
      host_.ProgressPositions.push_back(position);
      // With ProgressCancelAt100 set, any position of 100 or more answers cancel.
      return !(host_.ProgressCancelAt100 && position >= 100);
    }
    void FinishProgress(bool result) override { result_ = result; }
    bool result_ = false;

   private:
    TFakeSetupHost& host_;
  };
  bool RunProgressDlg(const std::string& caption, const std::string& text, const std::string&,
                      bool canCancel, TProgressWork work) override {
    Journal.push_back("Progress " + caption + "|" + text + "|" + (canCancel ? "1" : "0"));
    Progress progress(*this);
    work(progress);
    // result_ stays false unless the work calls FinishProgress; canCancel shows only in the
    // journal.
    return progress.result_;
  }
  bool BrowseForFolder(const std::string&, const std::string&, std::string& folder, const std::string&,
                       const std::string&) override {
    Journal.push_back("Browse");
    // An empty queue answers as if the dialog were cancelled and leaves folder unchanged.
    if (BrowseAnswers.empty()) return false;
    folder = BrowseAnswers.front();
    BrowseAnswers.pop_front();
    return true;
  }
  std::deque<std::string> BrowseAnswers;
  void NotifyHost(int code) override { Journal.push_back("Notify " + std::to_string(code)); }
  void ProcessOneMessage() override {}
  void WaitPumping(uint32_t) override {}
  void MessageBeep() override { Journal.push_back("Beep"); }
  void OfferRestart() override { Journal.push_back("OfferRestart"); }
  uint32_t TickCount() override { return 0; }
  std::string LastErrorText() override { return "The operation completed successfully."; }

  std::string ExpandPathMacros(const std::string& text) override {
    std::string out = text;
    // Only these two macros are known, and any other text in angle brackets passes through
    // unchanged. Each macro is replaced at every occurrence by searching from the start again; the
    // loop ends because neither folder contains a macro.
    for (auto [macro, folder] : std::vector<std::pair<std::string, std::string>>{
             {"<ProgramFilesDir>", "C:\\Program Files"}, {"<SystemDir>", "C:\\windows\\system32"}}) {
      for (size_t at; (at = out.find(macro)) != std::string::npos;) out.replace(at, macro.size(), folder);
    }
    return out;
  }
  std::string GetTempDir() override { return "C:\\Temp\\"; }
  bool FileExists(const std::string& path) override { return Files.count(path) > 0; }
  bool FolderExists(const std::string& path) override {
    std::string p = path;
    // A trailing backslash is dropped except on three-character roots, so "C:\\Temp\\" matches
    // "C:\\Temp" while "C:\\" stays as stored.
    if (p.size() > 3 && p.back() == '\\') p.pop_back();
    return Folders.count(p) > 0;
  }
  // Creates each missing prefix from shallowest to deepest and reports them in that order through
  // created. For "C:\\A\\B" the search starts at index 3, past the root, giving "C:\\A" and then
  // "C:\\A\\B". A prefix in UnmakeableFolders returns false, and shallower folders made earlier in
  // the same call stay in place.
  bool ForceFolders(const std::string& path, TStringList* created) override {
    std::string p = path;
    if (p.empty()) return false;
    if (p.back() == '\\') p.pop_back();
    for (size_t at = p.find('\\', 3);; at = p.find('\\', at + 1)) {
      std::string prefix = at == std::string::npos ? p : p.substr(0, at);
      if (!Folders.count(prefix)) {
        if (UnmakeableFolders.count(prefix)) return false;
        Folders.insert(prefix);
        if (created) created->push_back(prefix);
      }
      if (at == std::string::npos) return true;
    }
  }
  // The attempt is journaled even when it fails; a locked or absent file returns false.
  bool RemoveFile(const std::string& path) override {
    Journal.push_back("Delete " + path);
    if (LockedPaths.count(path)) return false;
    return Files.erase(path) > 0;
  }
  // Tries tmp~00000, tmp~00001, ... in the folder, or in the temp folder when none is given, and
  // returns the first name not in Files. The name is not added to Files.
  std::string MakeUniqueName(const std::string& folder, const std::string& extension) override {
    std::string base = folder.empty() ? GetTempDir() : folder;
    if (base.back() != '\\') base += '\\';
    for (int i = 0;; ++i) {
      char counter[16];
      std::snprintf(counter, sizeof counter, "%05d", i);
      std::string name = base + "tmp~" + counter + extension;
      if (!Files.count(name)) return name;
    }
  }
  // A missing file is left alone, and an unlocked file is deleted at once. A locked file stays in
  // Files: its old path goes into locked, and path is rewritten to a fresh .tmp name in the same
  // folder, which is also recorded in replacements.
  void ReleaseLockedFile(std::string& path, TStringList& locked, TStringList& replacements) override {
    if (!Files.count(path)) return;
    if (!LockedPaths.count(path)) {
      Files.erase(path);
      return;
    }
    locked.push_back(path);
    path = MakeUniqueName(path.substr(0, path.find_last_of('\\')), ".tmp");
    replacements.push_back(path);
  }

  // Writes land in Files when the stream is closed.
  class FileStream : public TMemoryStream {
   public:
    FileStream(TFakeSetupHost& host, std::string path) : host_(host), path_(std::move(path)) {
      // Creates the entry at once, so FileExists sees the file while the stream is open;
      // operator[] leaves the contents of an existing entry in place until the destructor runs.
      host_.Files[path_];
    }
    ~FileStream() override {
      // The stream starts empty and is copied out whole on destruction, replacing any earlier
      // contents of the file.
      host_.Files[path_] = std::string(Data().begin(), Data().end());
    }

   private:
    TFakeSetupHost& host_;
    std::string path_;
  };
  // Opening an existing target behaves like creating it: no earlier contents are read into the
  // stream.
  std::unique_ptr<TStream> OpenTargetFile(const std::string& path) override { return CreateNewFile(path); }
  std::unique_ptr<TStream> CreateNewFile(const std::string& path) override {
    std::string folder = path.substr(0, path.find_last_of('\\'));
    // A parent folder of two characters or fewer, such as a bare "C:", skips the existence check.
    if (!FolderExists(folder) && folder.size() > 2) throw EFCreateError("Cannot create file \"" + path + "\"");
    return std::make_unique<FileStream>(*this, path);
  }
  bool SetFileTimes(const std::string& path, double created, double, double written) override {
    // The middle time is ignored and does not appear in the journal.
    Journal.push_back("SetFileTimes " + path + " " + std::to_string(created) + " " + std::to_string(written));
    return true;
  }
  bool TestWriteAccess() override { return WriteAccess; }
  bool WriteAccess = true;

  void ScheduleReplaceAtRestart(const TStringList& sources, const TStringList& targets) override {
    // Sources and targets are paired by index, so targets must be at least as long as sources.
    for (size_t i = 0; i < sources.size(); ++i) Journal.push_back("Schedule " + sources[i] + ">" + targets[i]);
  }
  bool SetRebootNeeded() override { return false; }

  int RunAndWait(const std::string& program, const std::string& params) override {
    Journal.push_back("RunAndWait " + program + "|" + params);
    // Every program succeeds with exit code 0; the journal keeps the program and its parameters
    // split by "|".
    return 0;
  }
  bool StartProgram(const std::string& program, const std::string& params) override {
    Journal.push_back("StartProgram " + program + "|" + params);
    return true;
  }
  intptr_t ShellExecuteOpen(const std::string& file, const std::string& params) override {
    Journal.push_back("ShellExecute " + file + "|" + params);
    return 42;
  }
  bool OpenHiddenAndWait(const std::string& path) override {
    Journal.push_back("OpenHidden " + path);
    return true;
  }

  // Journal lines that begin with prefix.
  std::vector<std::string> JournalOf(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : Journal)
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }
};

}  // namespace satchel::testing
