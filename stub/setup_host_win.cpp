#include "stub/setup_host_win.h"

#include <windows.h>
#include <shellapi.h>

#include "dialogs/dialog_obj.h"
#include "dialogs/folder_dlg.h"
#include "dialogs/host_protocol.h"
#include "dialogs/setup_dialogs.h"
#include "install/file_utils.h"
#include "install/path_macros.h"
#include "install/process_utils.h"
#include "storage/errors.h"
#include "stub/access_test.h"
#include "stub/run_state.h"

namespace satchel {

namespace {

std::string LocaleText(LCTYPE type, const char* fallback) {
  char text[100] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, type, text, sizeof text) <= 0) return fallback;
  return text;
}

std::string TwoDigits(int value) {
  char text[16];
  wsprintfA(text, "%02d", value);
  return text;
}

// A resource of a module: the memory belongs to the module, which outlives
// the stream.
class TResourceStream : public TMemoryViewStream {
 public:
  using TMemoryViewStream::TMemoryViewStream;
};

class TProgressAdapter : public TProgressSink {
 public:
  explicit TProgressAdapter(TProgressDlg& dialog) : dialog_(dialog) {}
  bool SetProgress(int position) override { return dialog_.SetProgress(position); }
  void FinishProgress(bool result) override { dialog_.FinishProgress(result); }

 private:
  TProgressDlg& dialog_;
};

}  // namespace

std::string Win32NowText() {
  char date[100] = {}, time[100] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, sizeof time);
  return std::string(date) + " " + time;
}

TWin32SetupHost::TWin32SetupHost() = default;

TWin32SetupHost::~TWin32SetupHost() {
  UnloadDialogLibrary();
  ClosePackageModule();
}

std::string TWin32SetupHost::ProgramPath() {
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

bool TWin32SetupHost::IsWindow(std::uintptr_t window) {
  return ::IsWindow(reinterpret_cast<HWND>(window)) != FALSE;
}

std::string TWin32SetupHost::BannerDateTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::string dateSep = LocaleText(LOCALE_SDATE, "/");
  const std::string timeSep = LocaleText(LOCALE_STIME, ":");
  std::string text;
  for (int i = 0; i < 10; ++i) text += dateSep;
  char year[16];
  wsprintfA(year, "%04d", now.wYear);
  text += "  " + std::string(year) + "-" +
          LocaleText(LOCALE_SABBREVMONTHNAME1 + now.wMonth - 1, "") + "-" + TwoDigits(now.wDay) +
          " " + TwoDigits(now.wHour) + timeSep + TwoDigits(now.wMinute) + timeSep +
          TwoDigits(now.wSecond);
  return text;
}

void TWin32SetupHost::WriteTextFile(const std::string& text, const std::string& path) {
  satchel::WriteTextFile(text, path);
}

bool TWin32SetupHost::OpenPackageModule(const std::string& fileName) {
  ClosePackageModule();
  if (fileName.empty()) {
    packageModule_ = GetModuleHandleA(nullptr);
    return true;
  }
  HMODULE module = LoadLibraryExA(fileName.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  packageModule_ = module;
  packageModuleLoaded_ = module != nullptr;
  return packageModuleLoaded_;
}

void TWin32SetupHost::ClosePackageModule() {
  if (packageModuleLoaded_) FreeLibrary(static_cast<HMODULE>(packageModule_));
  packageModuleLoaded_ = false;
  packageModule_ = nullptr;
}

std::unique_ptr<TStream> TWin32SetupHost::OpenResource(const std::string& name) {
  HMODULE module = static_cast<HMODULE>(packageModule_);
  HRSRC info = module ? FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10)) : nullptr;
  HGLOBAL handle = info ? LoadResource(module, info) : nullptr;
  const void* data = handle ? LockResource(handle) : nullptr;
  if (!data) throw ESatchelError("Resource " + name + " not found");
  return std::make_unique<TResourceStream>(data, static_cast<int32_t>(SizeofResource(module, info)));
}

bool TWin32SetupHost::LoadDialogLibrary(const std::string& path) {
  UnloadDialogLibrary();
  HMODULE library = LoadLibraryA(path.c_str());
  if (!library) return false;
  dialogLibrary_ = library;
  DialogModule = reinterpret_cast<ModuleHandle>(library);
  return true;
}

void TWin32SetupHost::UnloadDialogLibrary() {
  if (!dialogLibrary_) return;
  DialogModule = OwnModule();
  FreeLibrary(static_cast<HMODULE>(dialogLibrary_));
  dialogLibrary_ = nullptr;
}

int TWin32SetupHost::ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) {
  return MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
}

bool TWin32SetupHost::ShowConfirmDlg(const std::string& caption, const std::string& text,
                                     const std::string& yesCaption, const std::string& noCaption) {
  return satchel::ShowConfirmDlg(caption, text, yesCaption, noCaption);
}

void TWin32SetupHost::ShowMessageDlg(const std::string& caption, const std::string& text,
                                     const std::string& buttonCaption) {
  satchel::ShowMessageDlg(caption, text, buttonCaption);
}

bool TWin32SetupHost::ShowLicenseDlg(const std::string& text) { return satchel::ShowLicenseDlg(text); }

bool TWin32SetupHost::ShowPasswordDlg(const std::string& caption, const std::string& prompt,
                                      const std::string& wrongPasswordText, TPasswordCheck check,
                                      const std::string& cancelCaption, const std::string& okCaption) {
  return satchel::ShowPasswordDlg(caption, prompt, wrongPasswordText, std::move(check), cancelCaption,
                                  okCaption);
}

bool TWin32SetupHost::RunProgressDlg(const std::string& caption, const std::string& text,
                                     const std::string& cancelCaption, bool canCancel,
                                     TProgressWork work) {
  TProgressDlg dialog(0, caption, text, cancelCaption, canCancel, [&work](TProgressDlg& self) {
    TProgressAdapter sink(self);
    work(sink);
  });
  return dialog.Execute();
}

bool TWin32SetupHost::BrowseForFolder(const std::string& title, const std::string& prompt,
                                      std::string& folder, const std::string& cancelCaption,
                                      const std::string& okCaption) {
  return satchel::BrowseForFolder(0, title, prompt, folder, cancelCaption, okCaption);
}

void TWin32SetupHost::NotifyHost(int code) { satchel::NotifyHost(static_cast<uint8_t>(code)); }

void TWin32SetupHost::ProcessOneMessage() { satchel::ProcessOneMessage(); }

void TWin32SetupHost::WaitPumping(uint32_t milliseconds) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < milliseconds) {
    Sleep(50);
    satchel::ProcessOneMessage();
  }
}

void TWin32SetupHost::MessageBeep() { ::MessageBeep(1); }

void TWin32SetupHost::OfferRestart() {
  // Looked up once per process; the export exists only under this name.
  typedef int(WINAPI * TRestartDialog)(HWND, LPCWSTR, DWORD);
  static TRestartDialog restartDialog = [] {
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (reinterpret_cast<std::uintptr_t>(shell) <= 32) return TRestartDialog(nullptr);
    return reinterpret_cast<TRestartDialog>(
        reinterpret_cast<void*>(GetProcAddress(shell, "RestartDialog")));
  }();
  if (restartDialog) restartDialog(nullptr, nullptr, EWX_REBOOT);
}

uint32_t TWin32SetupHost::TickCount() { return GetTickCount(); }

std::string TWin32SetupHost::LastErrorText() {
  DWORD code = GetLastError();
  std::string text(256, '\0');
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, &text[0], 255, nullptr);
  if (length == 0) {
    // The text did not fit: ask once more with room for it.
    char* buffer = nullptr;
    length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                            0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string result = buffer ? std::string(buffer, length) : std::string();
    if (buffer) LocalFree(buffer);
    return result;
  }
  text.resize(length);
  return text;
}

std::string TWin32SetupHost::ExpandPathMacros(const std::string& text) {
  return satchel::ExpandPathMacros(text);
}

std::string TWin32SetupHost::GetTempDir() { return satchel::GetTempDir(); }

bool TWin32SetupHost::FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool TWin32SetupHost::FolderExists(const std::string& path) { return satchel::FolderExists(path); }

bool TWin32SetupHost::ForceFolders(const std::string& path, TStringList* created) {
  return satchel::ForceFolders(path, created);
}

bool TWin32SetupHost::RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != FALSE; }

std::string TWin32SetupHost::MakeUniqueName(const std::string& folder, const std::string& extension) {
  return satchel::MakeUniqueName(folder, extension);
}

void TWin32SetupHost::ReleaseLockedFile(std::string& path, TStringList& lockedFiles,
                                        TStringList& replacementFiles) {
  satchel::ReleaseLockedFile(path, &lockedFiles, &replacementFiles);
}

std::unique_ptr<TStream> TWin32SetupHost::OpenTargetFile(const std::string& path) {
  if (FileExists(path)) {
    // Written from its first byte; truncated so that a longer old file
    // leaves nothing behind the new content.
    auto stream = std::make_unique<TFileStream>(path, TFileStream::fmOpenReadWrite);
    stream->SetSize(0);
    return stream;
  }
  return std::make_unique<TFileStream>(path, TFileStream::fmCreate);
}

std::unique_ptr<TStream> TWin32SetupHost::CreateNewFile(const std::string& path) {
  return std::make_unique<TFileStream>(path, TFileStream::fmCreate);
}

bool TWin32SetupHost::SetFileTimes(const std::string& path, double created, double accessed,
                                   double written) {
  return satchel::SetFileTimes(path, created, accessed, written);
}

bool TWin32SetupHost::TestWriteAccess() { return satchel::TestWriteAccess(*this); }

void TWin32SetupHost::ScheduleReplaceAtRestart(const TStringList& sources, const TStringList& targets) {
  satchel::ScheduleReplaceAtRestart(sources, &targets);
}

bool TWin32SetupHost::SetRebootNeeded() { return satchel::SetRebootNeeded(); }

int TWin32SetupHost::RunAndWait(const std::string& program, const std::string& params) {
  return satchel::RunAndWait(program, params);
}

bool TWin32SetupHost::StartProgram(const std::string& program, const std::string& params) {
  return satchel::StartProgram(program, params, "");
}

intptr_t TWin32SetupHost::ShellExecuteOpen(const std::string& file, const std::string& params) {
  HINSTANCE result = ShellExecuteA(nullptr, "open", file.c_str(), params.empty() ? nullptr : params.c_str(),
                                   nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<intptr_t>(result);
}

bool TWin32SetupHost::OpenHiddenAndWait(const std::string& path) {
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "open";
  info.lpFile = path.c_str();
  info.nShow = SW_HIDE;
  bool ok = ShellExecuteExA(&info) != FALSE;
  if (info.hProcess) {
    DWORD code = 0;
    while (GetExitCodeProcess(info.hProcess, &code) && code == STILL_ACTIVE) {
      WaitForSingleObject(info.hProcess, 100);
      satchel::ProcessOneMessage();
    }
    CloseHandle(info.hProcess);
    Sleep(1000);
  }
  return ok;
}

}  // namespace satchel
