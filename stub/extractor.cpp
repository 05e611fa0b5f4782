/*
 * Carries a setup run from opening the package to the final message. TQVExtractor loads the header
 * and message table from the package stream, resolves entry paths, asks for the password and
 * target folder and starts the extraction loop, in a progress dialog or, in batch mode, directly.
 * TQVExtractorSL builds its extended header through CreateHeader, decodes the dialog and client
 * libraries from resources during Init, and runs Execute as one short-circuiting chain of boolean
 * steps with client library events around them. Cleanup steps run after the chain whatever its
 * outcome, and the destructors unload and delete what Init created.
 */
#include "stub/extractor.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "diag/debug_log.h"
#include "install/file_utils.h"
#include "install/process_utils.h"
#include "storage/errors.h"
#include "stub/decode_entry.h"
#include "stub/run_state.h"
#include "stub/text_utils.h"

namespace satchel {

namespace {

const char* const kAdminRightsText =
    "To install this program you must have the \\nadministrator access rights. \\nPlease log on to "
    "the system as an administrator, \\nthen run the setup again.";

}  // namespace

// Worked examples: 2.5 gives 2, 3.5 gives 4, 16.67 gives 17. Three entries make a step of 33.33,
// so the bar opens at 17.
int RoundHalfEven(double value) {
  double lower = std::floor(value);
  double fraction = value - lower;
  if (fraction > 0.5) return static_cast<int>(lower) + 1;
  if (fraction < 0.5) return static_cast<int>(lower);
  return static_cast<int>(std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1);
}

// Copies the pattern character by character and passes only the first integer conversion to
// snprintf. For example, "Setup%03d" with 7 gives "Setup007".
std::string FormatSubfolder(const std::string& pattern, int number) {
  std::string out;
  bool numberUsed = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    // "%%" is consumed as a pair, so its second percent sign never starts a conversion.
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // "%" [-] [width] [.precision] "d"
    size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '-') ++j;
    size_t digits = 0;
    while (j < pattern.size() && isdigit(static_cast<unsigned char>(pattern[j])) && digits < 3) ++j, ++digits;
    if (j < pattern.size() && pattern[j] == '.') {
      ++j;
      digits = 0;
      while (j < pattern.size() && isdigit(static_cast<unsigned char>(pattern[j])) && digits < 3) ++j, ++digits;
    }
    // A "%u" is passed to snprintf with "d" as its conversion, because the specification is
    // rebuilt from the text before the letter. Once the number has been used, a later "%d" keeps
    // its percent sign, and the "d" is then copied as plain text.
    if (!numberUsed && j < pattern.size() && (pattern[j] == 'd' || pattern[j] == 'u')) {
      char text[64];
      std::snprintf(text, sizeof text, (pattern.substr(i, j - i) + "d").c_str(), number);
      out += text;
      numberUsed = true;
      i = j;
    } else {
      // An unsupported conversion such as "%s" keeps its percent sign, and the following
      // characters are copied literally on later iterations.
      out += '%';
    }
  }
  return out;
}

// ---------------------------------------------------------------- TQVExtractor

TQVExtractor::TQVExtractor(TSetupHost& host)
    : Header(std::make_unique<TQVHeader>()), host_(host) {}

TQVExtractor::~TQVExtractor() {
  // Only a module opened with a non-empty name is closed here; see OpenPackageModule.
  if (moduleLoaded_) host_.ClosePackageModule();
}

std::unique_ptr<TQVHeader> TQVExtractor::CreateHeader() { return std::make_unique<TQVHeader>(); }

bool TQVExtractor::BeforeExtractEntry(std::string&, const TFileInfo&) { return true; }
void TQVExtractor::ReleaseTargetFile(std::string&) {}
void TQVExtractor::AfterExtractEntry(const std::string&, const TFileInfo&) {}

std::string TQVExtractor::GetEntryPath(int32_t index) {
  return JoinPath(TargetFolder, Header->GetEntry(index).Name);
}

bool TQVExtractor::OpenPackageModule(const std::string& fileName) {
  PackageFile = fileName;
  bool ok = host_.OpenPackageModule(fileName);
  // An empty file name can still succeed but is not remembered as loaded, so the destructors do
  // not close it.
  moduleLoaded_ = ok && !fileName.empty();
  return ok;
}

const std::string& TQVExtractor::GetMessage(int index) const {
  // This check turns a short or missing message table into ESatchelError instead of undefined
  // access.
  if (index < 0 || index >= static_cast<int>(Messages.size()))
    throw ESatchelError("List index out of bounds (" + std::to_string(index) + ")");
  return Messages[index];
}

bool TQVExtractor::ReadHeader() {
  PackageStream->SetPosition(0);
  return Header->LoadFromStream(*PackageStream, Run().SilentArgument);
}

bool TQVExtractor::Init(TStream& stream) {
  PackageStream = &stream;
  bool ok = ReadHeader();
  if (ok) {
    // A package that ends inside its message table is as unusable as one
    // without: both are reported as an invalid format.
    try {
      // ReadMessageTable reads from the stream position at which LoadFromStream stopped, so the
      // header must be read first.
      Messages = ReadMessageTable(stream);
    } catch (const ESatchelError&) {
      Messages.clear();
    }
    ok = !Messages.empty();
  }
  if (!ok) {
    if (Run().RunInBatchMode)
      RecordHiddenMessage(8, "Initialization Code 258", "Error");
    else
      host_.ShowMessageBox("Invalid file format.", "Error", mbIconError | mbSetForeground, true);
  }
  return ok;
}

bool TQVExtractor::ExtractResourceToFile(const std::string& resourceName, const std::string& path,
                                         const TFileInfo& entry, const std::string& password) {
  // The decoding follows the entry record and password given by the caller; Init passes a scratch
  // record marked compressed and no password.
  std::unique_ptr<TStream> source = host_.OpenResource(resourceName);
  std::unique_ptr<TStream> target = host_.CreateNewFile(path);
  return DecodeEntry(*source, *target, password, entry);
}

bool TQVExtractor::GetPassword() {
  bool ok;
  if (Header->HasFlag(hfPassword)) {
    // The dialog calls CheckPassword for each candidate, so Password is set only by a candidate
    // that matches the header's check block.
    ok = host_.ShowPasswordDlg(GetMessage(msgPasswordCaption), GetMessage(msgPasswordPrompt),
                               GetMessage(msgPasswordInvalid),
                               [this](const std::string& candidate) { return CheckPassword(candidate); },
                               GetMessage(msgCancel), GetMessage(msgOK));
  } else {
    Password.clear();
    ok = true;
  }
  DebugLog("QVExtractorSL.GetPassword: " + SucceededText(ok));
  return ok;
}

bool TQVExtractor::CheckPassword(const std::string& candidate) {
  if (PasswordMatchesCheck(*Header, candidate)) {
    Password = candidate;
    return true;
  }
  host_.MessageBeep();
  return false;
}

bool TQVExtractor::GetTargetFolder() {
  bool ok = true;
  if (Header->HasFlag(hfAskFolder) && !Run().RunInBatchMode) {
    // Loops until the user accepts a folder or confirms leaving with Yes; a No answer reopens the
    // browser.
    for (;;) {
      host_.ProcessOneMessage();
      if (host_.BrowseForFolder(GetMessage(msgBrowseTitle), GetMessage(msgBrowsePrompt), TargetFolder,
                                GetMessage(msgCancel), GetMessage(msgOK)))
        break;
      int answer = host_.ShowMessageBox(GetMessage(msgExitQuestion), GetMessage(msgSetupTitle),
                                    mbTopmost | mbSetForeground | mbIconQuestion | mbYesNo);
      if (answer == idYes) {
        ok = false;
        break;
      }
    }
    if (ok) {
      // The trailing backslash lets the numbered subfolder be appended by plain concatenation.
      if (!TargetFolder.empty() && TargetFolder.back() != '\\') TargetFolder += '\\';
      // The size test keeps GetMessage from throwing when the table has no pattern line.
      if (Header->HasFlag(hfNumberedSubfolder) && Messages.size() > msgSubfolderPattern &&
          !GetMessage(msgSubfolderPattern).empty()) {
        const std::string& pattern = GetMessage(msgSubfolderPattern);
        // Counts upward from 1 to the first name that does not exist. With Setup1 and Setup2
        // present, "Setup%d" adds "Setup3\".
        int n = 1;
        while (host_.FolderExists(TargetFolder + FormatSubfolder(pattern, n))) ++n;
        TargetFolder += FormatSubfolder(pattern, n) + "\\";
      }
    }
  }
  DebugLog("QVExtractorSL.GetTargetFolder: " + SucceededText(ok));
  return ok;
}

bool TQVExtractor::ExtractFiles() {
  DebugLog("QVExtractor.ExtractFiles");
  bool ok;
  // In batch mode the answer is always true; otherwise it is the progress dialog's result.
  if (Run().RunInBatchMode) {
    ok = true;
    DoExtractFiles(nullptr);
  } else {
    ok = host_.RunProgressDlg(GetMessage(msgSetupTitle), GetMessage(msgExtracting), GetMessage(msgCancel),
                              true, [this](TProgressSink& dialog) { DoExtractFiles(&dialog); });
  }
  DebugLog("QVExtractorSL.ExtractFiles: " + SucceededText(ok));
  return ok;
}

// -------------------------------------------------------------- TQVExtractorSL

TQVExtractorSL::TQVExtractorSL(TSetupHost& host, TClientLibraryLoader* clientLoader)
    : TQVExtractor(host), ClientDll(clientLoader) {
  // The base constructor can only create a base header, so the header is replaced here, where
  // dispatch reaches this class's CreateHeader.
  Header = CreateHeader();
  // The cast is valid because the CreateHeader called just above returns a TQVHeaderSL.
  headerSL_ = static_cast<TQVHeaderSL*>(Header.get());
  DebugLog("QVExtractor.Create OK");
}

TQVExtractorSL::~TQVExtractorSL() {
  ClientDll.Unload();
  if (dialogLibLoaded_) {
    host_.UnloadDialogLibrary();
    // The library is unloaded before its file is deleted, because a loaded library's file cannot
    // be removed.
    host_.RemoveFile(DialogLibPath);
  }
  if (!ClientDllPath.empty()) host_.RemoveFile(ClientDllPath);
  if (moduleLoaded_) {
    host_.ClosePackageModule();
    // Clearing the flag keeps the base destructor from closing the module a second time.
    moduleLoaded_ = false;
  }
  DebugLog("QVExtractor.Destroy OK");
}

std::unique_ptr<TQVHeader> TQVExtractorSL::CreateHeader() {
  // The header receives a callback that expands path macros through the host, so folder paths can
  // be resolved while the header is loaded.
  return std::make_unique<TQVHeaderSL>([this](const std::string& folder) { return host_.ExpandPathMacros(folder); });
}

std::unique_ptr<TQVHeader> TQVExtractorSLComp::CreateHeader() { return TQVExtractorSL::CreateHeader(); }

std::string TQVExtractorSL::GetEntryPath(int32_t index) {
  const TFileInfo& entry = Header->GetEntry(index);
  const TStringList& folders = headerSL_->Folders;
  // Entries without a folder index, and any entry when the header lists no folders, go under
  // TargetFolder.
  if (folders.empty() || entry.FolderIndex == -1) return JoinPath(TargetFolder, entry.Name);
  // An out-of-range index throws; inside DoExtractFiles this appears as the write error box for
  // that entry.
  if (entry.FolderIndex < 0 || entry.FolderIndex >= static_cast<int32_t>(folders.size()))
    throw ESatchelError("Invalid folder index " + std::to_string(entry.FolderIndex) + " of \"" +
                        entry.Name + "\"");
  return JoinPath(folders[entry.FolderIndex], entry.Name);
}

bool TQVExtractorSL::Init(TStream& stream) {
  DebugLog("QVExtractor.Init");
  bool ok = TQVExtractor::Init(stream);
  if (ok) {
    TFileInfo scratch;
    scratch.Compressed = true;
    if (Header->HasFlag(hfDialogLibrary)) {
      DialogLibPath = host_.GetTempDir() + "ResLib.Dll";
      // Listing the file in TempFiles lets DeleteTempFiles remove it. The destructor also removes
      // it after unloading.
      TempFiles.push_back(DialogLibPath);
      ok = ExtractResourceToFile(kDialogsResourceName, DialogLibPath, scratch, "");
      if (ok) {
        ok = host_.LoadDialogLibrary(DialogLibPath);
        dialogLibLoaded_ = ok;
      }
    }
    if (ok && Header->HasFlag(hfClientLibrary)) {
      // A unique name in the temp folder keeps the client library from colliding with an older
      // copy that is still locked.
      ClientDllPath = host_.MakeUniqueName(host_.GetTempDir(), ".dll");
      ok = ExtractResourceToFile(kClientDllResourceName, ClientDllPath, scratch, "") &&
           ClientDll.Load(ClientDllPath);
      DebugLog("ClientDllPath: " + ClientDllPath);
    }
  }
  DebugLog("QVExtractor.Init Done.");
  return ok;
}

bool TQVExtractorSL::ShowWelcome() {
  // A run with a host window shows no welcome text.
  if (Run().HostWnd != 0) return true;
  std::string text = ConvertLineBreaks(GetMessage(msgWelcomeText));
  if (text.empty()) return true;
  std::string caption = GetMessage(msgWelcomeCaption);
  // The placeholders are replaced in both the caption and the text.
  for (std::string* s : {&text, &caption}) {
    *s = ReplaceAll(*s, "<ProductName>", GetMessage(msgProductName));
    *s = ReplaceAll(*s, "<SetupName>", GetMessage(msgSetupTitle));
  }
  if (Run().RunInBatchMode) {
    RecordHiddenMessage(0, "Welcome Message Code 262", text);
    return true;
  }
  return host_.ShowConfirmDlg(caption, text, GetMessage(msgYes), GetMessage(msgNo));
}

bool TQVExtractorSL::Execute() {
  RunState& run = Run();
  DebugLog("QVExtractorSL.Execute");
  bool ok = CheckAccessRights();
  if (!ok) {
    if (run.RunInBatchMode)
      RecordHiddenMessage(0, "Setup Message Code 753", kAdminRightsText);
    else
      host_.ShowMessageDlg("Information", ConvertLineBreaks(kAdminRightsText), GetMessage(msgOK));
    return false;
  }
  DebugLog("Before ClientDll BeforeExecute");
  // Each step runs only while every earlier one has answered true.
  ok = ClientDll.Call(ceBeforeExecute) && ClientDll.Call(ceBeforeGetPassword) && GetPassword() &&
       ClientDll.Call(ceAfterGetPassword) && AcceptLicense() && InitUninstall() && UninstallOld();

  DebugLog("QVExtractorSL.BeforeGetTargetFolder");
  if (ok) {
    // The client library sees the current folder and may replace it. An empty reply falls back to
    // the folder dialogs.
    ClientDll.SetEventRecord(TargetFolder);
    ClientDll.Call(ceBeforeGetTargetFolder);
    std::string chosen = ClientDll.GetEventRecord();
    if (!chosen.empty())
      TargetFolder = chosen;
    else
      ok = GetTargetFolder();
    if (!TargetFolder.empty()) DebugLog("TargetFolder: " + TargetFolder);
    ok = ok && ClientDll.Call(ceAfterGetTargetFolder) && ClientDll.Call(ceBeforeExtractFiles) &&
         ExtractFiles() && ClientDll.Call(ceAfterExtractFiles) && InstallComponents() &&
         ProcessInfFile() && SignExtractedFiles();
  }

  // Cleanup, backup and auto-setup steps run whether the chain succeeded or not, unless the
  // extraction was cancelled.
  ClientDll.Call(ceBeforeDeleteTempFiles);
  DeleteTempFiles();
  ClientDll.Call(ceAfterDeleteTempFiles);

  if (ok && Header->HasFlag(hfUninstall))
    DebugLog("*** Uninstall data not written: uninstall registration is not available yet.");
  if (HeaderSL().CreateBackup) CreateBackupFile();
  if (!run.ExtractCancelled) RunAutoSetups();
  host_.NotifyHost(8);
  DebugLog("Before ExecuteCommand: " + SucceededText(ok));
  if (ok) {
    // The answer of ExecuteCommand is ignored here; it does not change the final message.
    ExecuteCommand();
    ClientDll.Call(ceAfterExecute);
  }
  if (!Header->HasFlag(hfNoFinalMessage)) {
    const char* text = ok ? "Setup completed." : "Setup aborted.";
    if (run.RunInBatchMode)
      RecordHiddenMessage(0, "Setup Message Code 261", text);
    else
      host_.ShowMessageDlg("Information", text, GetMessage(msgOK));
  }
  ClientDll.Call(ceBeforeTerminate);
  host_.NotifyHost(10);
  // The restart offer depends on NeedReboot, which ExecuteCommand sets from ReplacementFiles.
  if (run.NeedReboot && !run.RunInBatchMode) OfferRestart();
  DebugLog("QVExtractorSL.Execute DONE NeedReboot: " + YesNoText(run.NeedReboot));
  return ok;
}

bool TQVExtractorSL::CheckAccessRights() {
  bool need = HeaderSL().NeedAdminRights;
  DebugLog("QVExtractorSL.NeedAdminRights: " + YesNoText(need));
  if (!need) return true;
  // Administrator rights are judged only by whether a write test succeeds.
  bool ok = host_.TestWriteAccess();
  DebugLog("QVExtractorSL.CheckAccessRights: " + SucceededText(ok));
  return ok;
}

bool TQVExtractorSL::AcceptLicense() {
  ClientDll.Call(ceBeforeAcceptLicense);
  bool ok = true;
  const std::string& text = GetMessage(msgLicense);
  // An empty licence text counts as accepted. In batch mode acceptance is recorded without asking.
  if (!text.empty()) {
    if (Run().RunInBatchMode)
      RecordHiddenMessage(0, "Accept License Code 263", "License Accepted");
    else
      ok = host_.ShowLicenseDlg(ConvertLineBreaks(text));
  }
  ClientDll.Call(ceAfterAcceptLicense);
  DebugLog("QVExtractorSL.AcceptLicense: " + SucceededText(ok));
  return ok;
}

bool TQVExtractorSL::GetTargetFolder() {
  const TQVHeaderSL& header = HeaderSL();
  if (header.HasFlag(hfDefaultFolder)) {
    TargetFolder = host_.ExpandPathMacros(header.DefaultFolder);
    // A path without a drive colon is treated as relative to the program's directory. For example,
    // "Apps\Tool" becomes "<program dir>\Apps\Tool".
    if (TargetFolder.find(':') == std::string::npos)
      TargetFolder = JoinPath(ExtractFilePath(host_.ProgramPath()), TargetFolder);
    // The result of creating the folder is not checked here; the base step may still let the user
    // browse to another folder.
    host_.ForceFolders(TargetFolder, nullptr);
  }
  return TQVExtractor::GetTargetFolder();
}

}  // namespace satchel
