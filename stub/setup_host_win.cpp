/*
 * Implements TSetupHost on Win32, mostly by forwarding to the dialog, install and process helpers.
 * Its own logic is package access. OpenPackageModule keeps the module and its file path, and
 * OpenResource uses both to locate a resource's bytes in the file. It reads them through a
 * positioned file-handle window, falling back to the mapped memory when they cannot be located.
 * Target files are written through unbuffered handle streams, and ForceFolders remembers every
 * folder it found or made. The destructor unloads the dialog library before it closes the package
 * module.
 */
#include "stub/setup_host_win.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <vector>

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
  // GetLocaleInfoA answers 0 on failure, and the fallback is used then.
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

// The bytes of a resource read from the module's file instead of through
// its mapping, so that a large package does not stay resident as it is
// read: only what the extraction holds at a time counts.
class TFileWindowStream : public TStream {
 public:
  // The stream owns the file handle and closes it in its destructor.
  TFileWindowStream(HANDLE file, uint32_t start, int32_t size) : file_(file), start_(start), size_(size) {}
  ~TFileWindowStream() override { CloseHandle(file_); }

  int32_t Read(void* buffer, int32_t count) override {
    if (count <= 0 || position_ >= size_) return 0;
    // Clips the read to the window. With size_ 100 and position_ 90, a request for 50 bytes reads
    // 10.
    if (count > size_ - position_) count = size_ - position_;
    char* at = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < count) {
      OVERLAPPED where = {};
      where.Offset = start_ + static_cast<uint32_t>(position_);
      DWORD got = 0;
      // A zero-byte read means the file ended before the resource did. Throwing here keeps the
      // loop from spinning forever.
      if (!ReadFile(file_, at + done, static_cast<DWORD>(count - done), &got, &where) || got == 0)
        throw EReadError();
      done += static_cast<int32_t>(got);
      position_ += static_cast<int32_t>(got);
    }
    return done;
  }
  int32_t Write(const void*, int32_t) override { throw EWriteError(); }
  int32_t Seek(int32_t offset, int origin) override {
    // Any origin other than beginning or current is taken as relative to the end of the window.
    int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? position_ : size_;
    int64_t target = base + offset;
    if (target < 0) target = 0;
    // The position is clamped to 0..0x7FFFFFFF. Seeking past size_ is allowed, and Read then
    // answers 0.
    position_ = static_cast<int32_t>(target > 0x7FFFFFFF ? 0x7FFFFFFF : target);
    return position_;
  }

 private:
  HANDLE file_;
  uint32_t start_;
  int32_t size_;
  int32_t position_ = 0;
};

// A file through its Win32 handle, unbuffered: the extraction writes in
// large chunks, so a runtime buffer would only add copies and seeks.
class TWin32FileStream : public TStream {
 public:
  // Raises EFCreateError when the file cannot be opened or created.
  TWin32FileStream(const std::string& path, DWORD disposition) {
    // Full sharing lets the file open even while another process holds it open with sharing.
    handle_ = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE)
      throw EFCreateError("Cannot create file \"" + path + "\". Error " + std::to_string(GetLastError()));
    // Must come straight after CreateFileA. With OPEN_ALWAYS or CREATE_ALWAYS a successful call
    // sets ERROR_ALREADY_EXISTS when the file was already there.
    existed_ = GetLastError() == ERROR_ALREADY_EXISTS;
  }
  // The file was there before (OPEN_ALWAYS, CREATE_ALWAYS).
  bool Existed() const { return existed_; }
  ~TWin32FileStream() override { CloseHandle(handle_); }

  int32_t Read(void* buffer, int32_t count) override {
    DWORD got = 0;
    // A failed read answers 0, the same as end of file, and raises nothing.
    if (count <= 0 || !ReadFile(handle_, buffer, static_cast<DWORD>(count), &got, nullptr)) return 0;
    return static_cast<int32_t>(got);
  }
  int32_t Write(const void* buffer, int32_t count) override {
    DWORD written = 0;
    if (count <= 0 || !WriteFile(handle_, buffer, static_cast<DWORD>(count), &written, nullptr)) return 0;
    return static_cast<int32_t>(written);
  }
  int32_t Seek(int32_t offset, int origin) override {
    DWORD method = origin == soFromBeginning ? FILE_BEGIN : origin == soFromCurrent ? FILE_CURRENT : FILE_END;
    DWORD position = SetFilePointer(handle_, offset, nullptr, method);
    // The high part is null, so INVALID_SET_FILE_POINTER is the only failure signal.
    if (position == INVALID_SET_FILE_POINTER) throw EStreamError("Seek out of range");
    return static_cast<int32_t>(position);
  }
  void SetSize(int32_t size) override {
    // Keeps the old position, clamped to the new size. At position 500, SetSize(0) leaves the
    // pointer at 0.
    int32_t position = Seek(0, soFromCurrent);
    Seek(size, soFromBeginning);
    if (!SetEndOfFile(handle_)) throw EStreamError("Cannot set the file size");
    Seek(position < size ? position : size, soFromBeginning);
  }

 private:
  HANDLE handle_;
  bool existed_ = false;
};

bool SameBytesAt(HANDLE file, uint32_t offset, const void* memory, DWORD count) {
  // Reads into a scratch buffer at an absolute offset and compares that with the mapped bytes.
  std::string bytes(count, '\0');
  OVERLAPPED where = {};
  where.Offset = offset;
  DWORD got = 0;
  return ReadFile(file, &bytes[0], count, &got, &where) && got == count &&
         std::memcmp(bytes.data(), memory, count) == 0;
}

// Where the resource data at `data` lies in the module's file: through the
// section table when the module is mapped as an image, at the same offset
// when it is mapped flat. Both candidates are checked against the file;
// false when neither matches.
bool ResourceFileOffset(HMODULE module, HANDLE file, const void* data, DWORD size, uint32_t& offset) {
  // A module loaded as a data file has low bits set in its handle. Clearing them gives the base
  // address of the mapping.
  const uint8_t* base = reinterpret_cast<const uint8_t*>(reinterpret_cast<std::uintptr_t>(module) & ~std::uintptr_t(3));
  const uint8_t* at = static_cast<const uint8_t*>(data);
  if (at < base) return false;
  const uint32_t rva = static_cast<uint32_t>(at - base);
  // Only the first 4096 bytes are compared, so checking a large package stays cheap.
  const DWORD probe = size < 4096 ? size : 4096;
  std::vector<uint32_t> candidates;
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic == IMAGE_DOS_SIGNATURE) {
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (nt->Signature == IMAGE_NT_SIGNATURE) {
      // IMAGE_FIRST_SECTION steps over the optional header by its recorded size to reach the
      // section table.
      const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
      for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        // A section with no VirtualSize is measured by its raw size instead.
        uint32_t extent = section->Misc.VirtualSize ? section->Misc.VirtualSize : section->SizeOfRawData;
        // For example, a section at virtual address 0x5000 with raw data at 0x1200 maps rva 0x5340
        // to file offset 0x1540.
        if (rva >= section->VirtualAddress && rva - section->VirtualAddress < extent)
          candidates.push_back(section->PointerToRawData + (rva - section->VirtualAddress));
      }
    }
  }
  // Tried last: in a flat data-file mapping, the bytes lie at the same offset as in the file.
  candidates.push_back(rva);
  for (uint32_t candidate : candidates) {
    // The first candidate whose bytes match the mapped data wins.
    if (SameBytesAt(file, candidate, data, probe)) {
      offset = candidate;
      return true;
    }
  }
  return false;
}

// Lets the work passed to RunProgressDlg see the dialog only through TProgressSink.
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
  // A failed format leaves its buffer zeroed, so that part comes out empty.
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
  // The buffer has one spare zeroed byte, so the path is always terminated. A longer path is
  // truncated.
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
  // With a "/" separator the text starts with ten slashes, then two spaces, a four-digit year, the
  // abbreviated month name and a two-digit day and time.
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
  // Closing first frees a module that an earlier call loaded from a file.
  ClosePackageModule();
  if (fileName.empty()) {
    // packageModuleLoaded_ stays false for the program's own image, so ClosePackageModule never
    // frees it.
    packageModule_ = GetModuleHandleA(nullptr);
    packageModulePath_ = ProgramPath();
    return true;
  }
  packageModulePath_ = fileName;
  // As a data file, no code of the module runs; only its resources can be reached.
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
  // Type 10 is RT_RCDATA.
  HRSRC info = module ? FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10)) : nullptr;
  HGLOBAL handle = info ? LoadResource(module, info) : nullptr;
  const void* data = handle ? LockResource(handle) : nullptr;
  if (!data) throw ESatchelError("Resource " + name + " not found");
  const DWORD size = SizeofResource(module, info);
  // A separate handle on the module's file, opened by the path that OpenPackageModule kept.
  HANDLE file = ::CreateFileA(packageModulePath_.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    uint32_t offset = 0;
    // A zero-size resource, or one whose bytes match no candidate offset, falls through to the
    // memory view.
    if (size > 0 && ResourceFileOffset(module, file, data, size, offset))
      return std::make_unique<TFileWindowStream>(file, offset, static_cast<int32_t>(size));
    CloseHandle(file);
  }
  // This view points into the module's mapping, so it must not be read after ClosePackageModule
  // frees a module loaded from a file.
  return std::make_unique<TResourceStream>(data, static_cast<int32_t>(size));
}

bool TWin32SetupHost::LoadDialogLibrary(const std::string& path) {
  UnloadDialogLibrary();
  HMODULE library = LoadLibraryA(path.c_str());
  if (!library) return false;
  dialogLibrary_ = library;
  // Dialogs load their templates from DialogModule, so switching it makes them use the library.
  DialogModule = reinterpret_cast<ModuleHandle>(library);
  return true;
}

void TWin32SetupHost::UnloadDialogLibrary() {
  if (!dialogLibrary_) return;
  // DialogModule is restored before the library is freed, so no dialog is left with a freed
  // module.
  DialogModule = OwnModule();
  FreeLibrary(static_cast<HMODULE>(dialogLibrary_));
  dialogLibrary_ = nullptr;
}

int TWin32SetupHost::ShowMessageBox(const std::string& text, const std::string& caption, unsigned style,
                                    bool ownedByHost) {
  // When HostWnd is 0 the box has no owner, even if ownedByHost is set.
  HWND owner = ownedByHost ? reinterpret_cast<HWND>(Run().HostWnd) : nullptr;
  return MessageBoxA(owner, text.c_str(), caption.c_str(), style);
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
  // work is captured by reference. This is only valid because Execute runs the dialog modally
  // before this function returns.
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

// Only the low 8 bits reach the host. For example, 300 arrives as 44.
void TWin32SetupHost::NotifyHost(int code) { satchel::NotifyHost(static_cast<uint8_t>(code)); }

void TWin32SetupHost::ProcessOneMessage() { satchel::ProcessOneMessage(); }

void TWin32SetupHost::WaitPumping(uint32_t milliseconds) {
  DWORD start = GetTickCount();
  // Unsigned subtraction stays correct across the tick counter's wraparound. Sleeping 50 ms per
  // step can overshoot the wait by about one step.
  while (GetTickCount() - start < milliseconds) {
    Sleep(50);
    satchel::ProcessOneMessage();
  }
}

void TWin32SetupHost::MessageBeep() { ::MessageBeep(1); }

void TWin32SetupHost::OfferRestart() {
  // Looked up once per process; the export exists only under this name.
  typedef int(WINAPI * TRestartDialog)(HWND, LPCWSTR, DWORD);
  // Initialized once; C++ makes this static's initialization thread-safe. shell32 is never freed.
  static TRestartDialog restartDialog = [] {
    HMODULE shell = LoadLibraryA("shell32.dll");
    // LoadLibraryA answers null on failure, which this check also covers.
    if (reinterpret_cast<std::uintptr_t>(shell) <= 32) return TRestartDialog(nullptr);
    return reinterpret_cast<TRestartDialog>(
        reinterpret_cast<void*>(GetProcAddress(shell, "RestartDialog")));
  }();
  // When the export was not found, nothing is offered.
  if (restartDialog) restartDialog(nullptr, nullptr, EWX_REBOOT);
}

uint32_t TWin32SetupHost::TickCount() { return GetTickCount(); }

std::string TWin32SetupHost::LastErrorText() {
  DWORD code = GetLastError();
  std::string text(256, '\0');
  // Leaves room for the terminator. A message longer than 255 characters makes the call answer 0.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, &text[0], 255, nullptr);
  if (length == 0) {
    // The text did not fit: ask once more with room for it.
    char* buffer = nullptr;
    length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                            0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    // When the second call fails too, buffer stays null and the text is empty.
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
  // Entries of one folder ask for it again and again: a folder this run
  // found or made is not looked up once more.
  std::string key = RemoveTrailingBackslash(path);
  // Trailing backslash removed and text lowered, so "C:\A\" and "c:\a" share one entry.
  CharLowerBuffA(&key[0], static_cast<DWORD>(key.size()));
  // An empty path is never cached and always goes to the helper.
  if (!key.empty() && knownFolders_.count(key)) return true;
  bool ok = satchel::ForceFolders(path, created);
  // Only a success is remembered, so a failed folder is tried again next time.
  if (ok && !key.empty()) knownFolders_.insert(key);
  return ok;
}

bool TWin32SetupHost::RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != FALSE; }

std::string TWin32SetupHost::MakeUniqueName(const std::string& folder, const std::string& extension) {
  return satchel::MakeUniqueName(folder, extension);
}

void TWin32SetupHost::ReleaseLockedFile(std::string& path, TStringList& lockedFiles,
                                        TStringList& replacementFiles) {
  // The usual case, no file there yet, costs one attribute query.
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // Read straight after the attribute query. Errors other than not-found, such as access denied,
    // go on to the full helper.
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  }
  satchel::ReleaseLockedFile(path, &lockedFiles, &replacementFiles);
}

std::unique_ptr<TStream> TWin32SetupHost::OpenTargetFile(const std::string& path) {
  // An existing file is opened with full sharing and written from its first
  // byte; it is truncated so that a longer old file leaves nothing behind.
  auto stream = std::make_unique<TWin32FileStream>(path, OPEN_ALWAYS);
  // Truncated to 0 so that a longer old file leaves no tail after the new content.
  if (stream->Existed()) stream->SetSize(0);
  return stream;
}

std::unique_ptr<TStream> TWin32SetupHost::CreateNewFile(const std::string& path) {
  // CREATE_ALWAYS truncates a file that is already there.
  return std::make_unique<TWin32FileStream>(path, CREATE_ALWAYS);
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
  // Empty parameters are passed as null rather than as an empty string.
  HINSTANCE result = ShellExecuteA(nullptr, "open", file.c_str(), params.empty() ? nullptr : params.c_str(),
                                   nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<intptr_t>(result);
}

bool TWin32SetupHost::OpenHiddenAndWait(const std::string& path) {
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  // Needed for hProcess to be filled. hProcess can still be null when the shell started no new
  // process, and ok is then answered without waiting.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "open";
  info.lpFile = path.c_str();
  info.nShow = SW_HIDE;
  bool ok = ShellExecuteExA(&info) != FALSE;
  if (info.hProcess) {
    DWORD code = 0;
    // Polls every 100 ms and pumps one message between polls, so the window keeps answering while
    // it waits.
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
