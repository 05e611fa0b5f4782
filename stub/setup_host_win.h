// The Win32 host of the setup sequence: the package module and its
// resources, the setup dialogs, the file utilities and the process calls of
// the running system.
#pragma once

#include <set>
#include <string>

#include "stub/setup_host.h"

namespace satchel {

// Each public method overrides a TSetupHost virtual, so the setup sequence reaches these Win32
// calls only through the base interface; the private fields below keep the module handles and
// folder cache that these overrides share from one call to the next.
class TWin32SetupHost : public TSetupHost {
 public:
  TWin32SetupHost();
  // Marked override, which compiles only because the TSetupHost destructor is virtual, so deleting
  // the host through a base pointer runs this destructor.
  ~TWin32SetupHost() override;

  std::string ProgramPath() override;
  bool IsWindow(std::uintptr_t window) override;
  std::string BannerDateTime() override;
  void WriteTextFile(const std::string& text, const std::string& path) override;
  bool OpenPackageModule(const std::string& fileName) override;
  void ClosePackageModule() override;
  // Returns a unique_ptr, so the caller owns the resource stream and its lifetime ends with that
  // pointer, not with the host.
  std::unique_ptr<TStream> OpenResource(const std::string& name) override;
  bool LoadDialogLibrary(const std::string& path) override;
  void UnloadDialogLibrary() override;

  int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style,
                     bool ownedByHost) override;
  bool ShowConfirmDlg(const std::string& caption, const std::string& text,
                      const std::string& yesCaption, const std::string& noCaption) override;
  void ShowMessageDlg(const std::string& caption, const std::string& text,
                      const std::string& buttonCaption) override;
  bool ShowLicenseDlg(const std::string& text) override;
  bool ShowPasswordDlg(const std::string& caption, const std::string& prompt,
                       const std::string& wrongPasswordText, TPasswordCheck check,
                       const std::string& cancelCaption, const std::string& okCaption) override;
  bool RunProgressDlg(const std::string& caption, const std::string& text,
                      const std::string& cancelCaption, bool canCancel, TProgressWork work) override;
  // folder is a non-const reference, so the chosen path comes back through it rather than through
  // the bool result.
  bool BrowseForFolder(const std::string& title, const std::string& prompt, std::string& folder,
                       const std::string& cancelCaption, const std::string& okCaption) override;
  void NotifyHost(int code) override;
  void ProcessOneMessage() override;
  void WaitPumping(uint32_t milliseconds) override;
  void MessageBeep() override;
  void OfferRestart() override;
  uint32_t TickCount() override;
  std::string LastErrorText() override;

  std::string ExpandPathMacros(const std::string& text) override;
  std::string GetTempDir() override;
  bool FileExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  bool ForceFolders(const std::string& path, TStringList* created) override;
  bool RemoveFile(const std::string& path) override;
  std::string MakeUniqueName(const std::string& folder, const std::string& extension) override;
  // path and both lists are non-const references, so this call may change the path and add entries
  // to either list.
  void ReleaseLockedFile(std::string& path, TStringList& lockedFiles,
                         TStringList& replacementFiles) override;
  // Both file openers hand back an owning stream pointer; the caller closes the file by releasing
  // it.
  std::unique_ptr<TStream> OpenTargetFile(const std::string& path) override;
  std::unique_ptr<TStream> CreateNewFile(const std::string& path) override;
  bool SetFileTimes(const std::string& path, double created, double accessed, double written) override;
  bool TestWriteAccess() override;

  void ScheduleReplaceAtRestart(const TStringList& sources, const TStringList& targets) override;
  bool SetRebootNeeded() override;

  int RunAndWait(const std::string& program, const std::string& params) override;
  bool StartProgram(const std::string& program, const std::string& params) override;
  intptr_t ShellExecuteOpen(const std::string& file, const std::string& params) override;
  bool OpenHiddenAndWait(const std::string& path) override;

 private:
  // Kept as void*, with the real HMODULE type noted beside it, which lets this header compile
  // without including windows.h; dialogLibrary_ is stored the same way.
  void* packageModule_ = nullptr;  // HMODULE
  std::string packageModulePath_;
  bool packageModuleLoaded_ = false;
  void* dialogLibrary_ = nullptr;  // HMODULE
  // A std::set holds each normalized folder once; anything looked up here must be lower-cased and
  // stripped of its trailing backslash first, or an existing entry will not match.
  std::set<std::string> knownFolders_;  // lower case, no trailing backslash
};

// "Now" in the locale's short date and long time form (the batch record).
std::string Win32NowText();

}  // namespace satchel
