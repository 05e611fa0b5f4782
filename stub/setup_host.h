// TSetupHost: everything the setup sequence asks of the platform - the
// package module and its resources, dialogs and message boxes, the file
// system, processes and the restart machinery. The stub runs with the Win32
// host (setup_host_win.h); tests drive the same sequence with a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/stream.h"

namespace satchel {

using TStringList = std::vector<std::string>;

// The progress dialog as the work inside it sees it.
class TProgressSink {
 public:
  virtual ~TProgressSink() = default;
  // Position 0..100; answers false once the user pressed Cancel.
  virtual bool SetProgress(int position) = 0;
  virtual void FinishProgress(bool result) = 0;
};
using TProgressWork = std::function<void(TProgressSink&)>;
using TPasswordCheck = std::function<bool(const std::string&)>;

// Message box styles and answers the sequence uses (the Win32 values).
enum : unsigned {
  mbOK = 0x0,
  mbOKCancel = 0x1,
  mbAbortRetryIgnore = 0x2,
  mbYesNo = 0x4,
  mbIconError = 0x10,
  mbIconQuestion = 0x20,
  mbSetForeground = 0x10000,
  mbTopmost = 0x40000,
};
enum : int { idOK = 1, idCancel = 2, idAbort = 3, idRetry = 4, idIgnore = 5, idYes = 6, idNo = 7 };

class TSetupHost {
 public:
  virtual ~TSetupHost() = default;

  // Program, run flow and package module.
  virtual std::string ProgramPath() = 0;
  virtual bool IsWindow(std::uintptr_t window) = 0;
  // "//////////  yyyy-mmm-dd hh:nn:ss" with the locale's separators and
  // short month name, for the debug log's banner.
  virtual std::string BannerDateTime() = 0;
  // Creates or truncates the file; raises ESatchelError when it cannot.
  virtual void WriteTextFile(const std::string& text, const std::string& path) = 0;
  // Empty name: the program's own image (always true). Otherwise the file
  // is loaded as a data-only module; answers whether that worked.
  virtual bool OpenPackageModule(const std::string& fileName) = 0;
  virtual void ClosePackageModule() = 0;
  // A read-only stream over an RCDATA resource of the package module;
  // raises ESatchelError when it is missing.
  virtual std::unique_ptr<TStream> OpenResource(const std::string& name) = 0;
  // The replacement dialog templates; dialogs load from it until unloaded.
  virtual bool LoadDialogLibrary(const std::string& path) = 0;
  virtual void UnloadDialogLibrary() = 0;

  // User interface. Nothing here is called in batch mode.
  // ownedByHost: the box belongs to the host window (when there is one).
  virtual int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style,
                             bool ownedByHost = false) = 0;
  virtual bool ShowConfirmDlg(const std::string& caption, const std::string& text,
                              const std::string& yesCaption, const std::string& noCaption) = 0;
  virtual void ShowMessageDlg(const std::string& caption, const std::string& text,
                              const std::string& buttonCaption) = 0;
  virtual bool ShowLicenseDlg(const std::string& text) = 0;
  virtual bool ShowPasswordDlg(const std::string& caption, const std::string& prompt,
                               const std::string& wrongPasswordText, TPasswordCheck check,
                               const std::string& cancelCaption, const std::string& okCaption) = 0;
  // Runs work inside a modal progress dialog; answers the dialog's result.
  virtual bool RunProgressDlg(const std::string& caption, const std::string& text,
                              const std::string& cancelCaption, bool canCancel,
                              TProgressWork work) = 0;
  virtual bool BrowseForFolder(const std::string& title, const std::string& prompt,
                               std::string& folder, const std::string& cancelCaption,
                               const std::string& okCaption) = 0;
  virtual void NotifyHost(int code) = 0;
  virtual void ProcessOneMessage() = 0;
  virtual void WaitPumping(uint32_t milliseconds) = 0;
  virtual void MessageBeep() = 0;
  virtual void OfferRestart() = 0;
  virtual uint32_t TickCount() = 0;
  // The system's text for the thread's last error code.
  virtual std::string LastErrorText() = 0;

  // Paths and files.
  virtual std::string ExpandPathMacros(const std::string& text) = 0;
  virtual std::string GetTempDir() = 0;  // ends with "\"
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool FolderExists(const std::string& path) = 0;
  // Creates the folder and its missing parents, listing each one created.
  virtual bool ForceFolders(const std::string& path, TStringList* created) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;
  virtual std::string MakeUniqueName(const std::string& folder, const std::string& extension) = 0;
  // Deletes a file at path; when it is in use, lists it as locked and
  // replaces path by a temporary name beside it (listed as replacement).
  virtual void ReleaseLockedFile(std::string& path, TStringList& lockedFiles,
                                 TStringList& replacementFiles) = 0;
  // An existing file opened for writing from its start with full sharing,
  // or a new file. Raises ESatchelError when neither works.
  virtual std::unique_ptr<TStream> OpenTargetFile(const std::string& path) = 0;
  virtual std::unique_ptr<TStream> CreateNewFile(const std::string& path) = 0;
  virtual bool SetFileTimes(const std::string& path, double created, double accessed,
                            double written) = 0;
  // Write access to the program, Windows and system folders and keys.
  virtual bool TestWriteAccess() = 0;

  // Restart.
  virtual void ScheduleReplaceAtRestart(const TStringList& sources, const TStringList& targets) = 0;
  virtual bool SetRebootNeeded() = 0;

  // Processes. RunAndWait answers the exit code or -1; ShellExecuteOpen the
  // shell's result (above 32 is success).
  virtual int RunAndWait(const std::string& program, const std::string& params) = 0;
  virtual bool StartProgram(const std::string& program, const std::string& params) = 0;
  virtual intptr_t ShellExecuteOpen(const std::string& file, const std::string& params) = 0;
  // Opens the file hidden with its associated program and waits for that
  // process to end, pumping messages; false when the shell refused.
  virtual bool OpenHiddenAndWait(const std::string& path) = 0;
};

}  // namespace satchel
