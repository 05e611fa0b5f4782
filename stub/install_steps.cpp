// The installation steps after the extraction: temporary files, auto-setup
// files, the final command and the restart offer. The uninstall, setup
// script and component steps answer true until their subsystems exist.
#include <algorithm>
#include <cctype>

#include "diag/debug_log.h"
#include "install/process_utils.h"
#include "stub/extractor.h"
#include "stub/run_state.h"
#include "stub/text_utils.h"

namespace satchel {

namespace {

const char* const kLockedFilesText =
    "Files were extracted successfully.\\n\\nSome files are locked by system, they will \\nbe updated "
    "after you restart your machine.\\n";

// Extension of the path as stored, in small letters, with its dot.
std::string LowerExtension(const std::string& path) {
  // Searching for separators as well as dots means a dot in a folder name never counts.
  // "C:\my.dir\run" gives "", and "Setup.EXE" gives ".exe".
  size_t dot = path.find_last_of(".\\/:");
  if (dot == std::string::npos || path[dot] != '.') return std::string();
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

// Always answers true, so the chain in Execute goes on.
bool TQVExtractorSL::InitUninstall() {
  if (Header->HasFlag(hfUninstall))
    DebugLog("*** QVExtractorSL.InitUninstall: uninstall registration is not available yet.");
  DebugLog("QVExtractorSL.InitUninstall: " + SucceededText(true));
  return true;
}

bool TQVExtractorSL::UninstallOld() {
  DebugLog("QVExtractorSL.UninstallOld started - HeaderSL.UninstProducts.Count: " +
           std::to_string(HeaderSL().UninstProducts.size()));
  // Batch runs skip this step and log the skip.
  if (Run().RunInBatchMode) {
    DebugLog("*** UninstallOld ignored because RunInBatchMode flag.");
    return true;
  }
  if (!HeaderSL().UninstProducts.empty())
    DebugLog("*** QVExtractorSL.UninstallOld: removal of older products is not available yet.");
  DebugLog("QVExtractorSL.UninstallOld: " + SucceededText(true));
  return true;
}

bool TQVExtractorSL::InstallComponents() { return true; }

bool TQVExtractorSLComp::InstallComponents() {
  DebugLog("QVExtractorSLComp.InstallComponents");
  if (!HeaderSL().Components.empty())
    DebugLog("*** QVExtractorSLComp.InstallComponents: component setup is not available yet.");
  DebugLog("QVExtractorSL.InstallComponents: " + SucceededText(true));
  return true;
}

bool TQVExtractorSL::ProcessInfFile() {
  DebugLog("QVExtractorSL.ProcessInfFile");
  DebugLog("QVExtractorSL.InfFile.UseCommonShellFolder: " + YesNoText(true));
  if (HeaderSL().InfIndex != -1)
    DebugLog("*** QVExtractorSL.ProcessInfFile: the setup script is not available yet.");
  DebugLog("QVExtractorSL.ProcessInfFile: " + SucceededText(true));
  return true;
}

bool TQVExtractorSL::SignExtractedFiles() {
  DebugLog("QVExtractorSL.SignExtractedFiles");
  DebugLog("QVExtractorSL.SignExtractedFiles DONE");
  return true;
}

void TQVExtractorSL::CreateBackupFile() { DebugLog("*** QVExtractorSL.CreateBackupFile is obsolete."); }

bool TQVExtractorSL::DeleteTempFiles() {
  ClientDll.Call(ceBeforeDeleteTempFiles);
  const TQVHeaderSL& header = HeaderSL();
  // Every entry of the temporary group is added, by its resolved path, to the files created during
  // Init.
  if (header.HasFlag(hfDeleteTempGroup) && header.TempGroup != -1) {
    for (size_t i = 0; i < header.Entries.size(); ++i)
      if (header.Entries[i].FolderIndex == header.TempGroup)
        TempFiles.push_back(GetEntryPath(static_cast<int32_t>(i)));
  }
  // RemoveFile's result is not checked, so this step answers true even when a file remains.
  for (const std::string& file : TempFiles) host_.RemoveFile(file);
  ClientDll.Call(ceAfterDeleteTempFiles);
  DebugLog("QVExtractorSL.DeleteTempFiles: " + SucceededText(true));
  return true;
}

bool TQVExtractorSL::RunAutoSetups() {
  const TQVHeaderSL& header = HeaderSL();
  // Without an auto-setup group, AutoSetupFiles keeps whatever it already holds.
  if (header.AutoSetupGroup != -1) {
    AutoSetupFiles.clear();
    for (size_t i = 0; i < header.Entries.size(); ++i)
      if (header.Entries[i].FolderIndex == header.AutoSetupGroup)
        AutoSetupFiles.push_back(GetEntryPath(static_cast<int32_t>(i)));
  }
  // The worker runs only for a non-empty list, so its division by the file count never sees zero.
  if (!AutoSetupFiles.empty()) {
    std::string list;
    for (const std::string& file : AutoSetupFiles) list += file + "\r\n";
    DebugLog("QVExtractorSL.RunAutoSetups:\r\n" + list);
    if (Run().RunInBatchMode) {
      RunAutoSetupsWorker(nullptr);
    } else {
      host_.NotifyHost(6);
      host_.RunProgressDlg(GetMessage(msgSetupTitle), "Installing components. Please wait...",
                           GetMessage(msgCancel), false,
                           [this](TProgressSink& dialog) { RunAutoSetupsWorker(&dialog); });
      host_.NotifyHost(7);
    }
    DebugLog("QVExtractorSL.RunAutoSetups: " + SucceededText(true));
  }
  return true;
}

void TQVExtractorSL::RunAutoSetupsWorker(TProgressSink* dialog) {
  const bool batch = Run().RunInBatchMode || dialog == nullptr;
  // With three files the step is 33, so the bar moves to 5, 38 and 71 before each file runs.
  const int step = 100 / static_cast<int>(AutoSetupFiles.size());
  for (size_t i = 0; i < AutoSetupFiles.size(); ++i) {
    if (!batch) {
      dialog->SetProgress(static_cast<int>(i) * step + 5);
      host_.ProcessOneMessage();
    }
    RunFile(AutoSetupFiles[i]);
    if (HeaderSL().DeleteAutoSetups) host_.RemoveFile(AutoSetupFiles[i]);
  }
  if (!batch) dialog->FinishProgress(true);
}

void TQVExtractorSL::RunFile(const std::string& path) {
  DebugLog("QVExtractorSL.RunFile: " + path);
  // An empty or missing path is skipped without a log entry of failure.
  if (path.empty() || !host_.FileExists(path)) return;
  if (!host_.OpenHiddenAndWait(path)) DebugLog("*** ShellExecuteEx FAILED");
}

bool TQVExtractorSL::ExecuteCommand() {
  const TQVHeaderSL& header = HeaderSL();
  RunState& run = Run();
  DebugLog("QVExtractor.ExecuteCommand: \"" + header.Command + "\"");
  bool answer = ClientDll.Call(ceBeforeExecuteCommand);
  // Locked files to replace at restart take precedence: the configured command is not run in that
  // case.
  run.NeedReboot = !ReplacementFiles.empty();
  if (run.NeedReboot) {
    DebugLog("ExecuteCommand is cancelled because NeedReboot.");
    host_.ScheduleReplaceAtRestart(ReplacementFiles, LockedFiles);
    if (run.RunInBatchMode)
      RecordHiddenMessage(0, "Locked Files Code 260", kLockedFilesText);
    else if (!host_.SetRebootNeeded())
      host_.ShowMessageDlg("Information", ConvertLineBreaks(kLockedFilesText), GetMessage(msgOK));
  } else if (answer && header.HasFlag(hfRunCommand)) {
    std::string command = host_.ExpandPathMacros(header.Command);
    std::string params = host_.ExpandPathMacros(header.CommandParams);
    if (header.HasFlag(hfWaitCommand)) {
      int32_t code = host_.RunAndWait(command, params);
      DebugLog("RunAndWait: \"" + command + "\", exit code " + std::to_string(code));
    } else if (LowerExtension(header.Command) != ".exe") {
      if (!params.empty()) {
        std::string quoted = QuoteCommandPart(params);
        bool ok = host_.ShellExecuteOpen(command, quoted) > 32;
        DebugLog("ShellExecuteA: " + SucceededText(ok) + ", \"" + command + "\", " + quoted);
      } else {
        bool ok = host_.ShellExecuteOpen(command, "") > 32;
        DebugLog("ShellExecuteA: " + SucceededText(ok) + ", \"" + command + "\"");
      }
    } else {
      std::string quoted = QuoteCommandPart(params);
      bool ok = host_.StartProgram(command, quoted);
      DebugLog("StartProgram32: " + SucceededText(ok) + ", \"" + command + "\", " + quoted);
    }
  }
  // The after-event is raised only when the before-event answered true.
  answer = answer && ClientDll.Call(ceAfterExecuteCommand);
  DebugLog("QVExtractorSL.ExecuteCommand: " + SucceededText(answer));
  return answer;
}

void TQVExtractorSL::OfferRestart() { host_.OfferRestart(); }

}  // namespace satchel
