// Shows one setup dialog through its public function, the way the setup
// sequence does, and prints what it answered, so that shell tests can drive
// the dialog with uidriver.exe and check the outcome.
//
//   dialogs_show.exe [--dialog-lib MODULE] WHAT ARGS... [/wnd:HANDLE]
//     --dialog-lib: take the templates from MODULE (a dialog library, or the
//     built stub itself) instead of this program, which has none of its own
//     confirm CAPTION TEXT YES NO            result=0|1
//     message CAPTION TEXT BUTTON            result=0
//     license TEXT                           result=0|1
//     password CAPTION PROMPT WRONG RIGHT    attempt=TYPED per check, result=0|1
//     progress CAPTION TEXT CANCEL [--no-cancel] [--steps N] [--step-ms MS] [--gate FILE]
//         the work waits for FILE (if given) before its first report, then
//         reports N steps; prints "step=I go=0|1" and at the end
//         "cancelled=0|1 result=0|1"
//     browse TITLE PROMPT FOLDER             result=0|1 folder=...
//     notify CODE...                         NotifyHost for each code
//
// In texts the two characters \n become a line break. "/wnd:" sets the host
// window as the setup's command line would.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/folder_dlg.h"
#include "dialogs/setup_dialogs.h"
#include "stub/run_state.h"

namespace {

using namespace satchel;

std::string Lines(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void PrintResult(bool result) {
  std::printf("result=%d\n", result ? 1 : 0);
  std::fflush(stdout);
}

void PumpFor(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  do {
    ProcessOneMessage();
    Sleep(10);
  } while (GetTickCount() - start < milliseconds);
}

int RunProgress(const std::vector<std::string>& args) {
  if (args.size() < 3) return 2;
  bool canCancel = true;
  int steps = 10;
  DWORD stepMs = 100;
  std::string gate;
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--no-cancel") canCancel = false;
    else if (args[i] == "--steps" && i + 1 < args.size()) steps = std::atoi(args[++i].c_str());
    else if (args[i] == "--step-ms" && i + 1 < args.size()) stepMs = std::strtoul(args[++i].c_str(), nullptr, 10);
    else if (args[i] == "--gate" && i + 1 < args.size()) gate = args[++i];
  }
  bool cancelledSeen = false;
  TProgressDlg dialog(0, Lines(args[0]), Lines(args[1]), args[2], canCancel,
                      [&](TProgressDlg& progress) {
                        if (!gate.empty()) {
                          while (GetFileAttributesA(gate.c_str()) == INVALID_FILE_ATTRIBUTES)
                            PumpFor(20);
                        }
                        for (int i = 1; i <= steps; ++i) {
                          const bool go = progress.SetProgress(i * 100 / steps,
                                                               "Step " + std::to_string(i));
                          std::printf("step=%d go=%d\n", i, go ? 1 : 0);
                          std::fflush(stdout);
                          if (!go) {
                            cancelledSeen = progress.Cancelled;
                            progress.FinishProgress(false);
                            return;
                          }
                          PumpFor(stepMs);
                        }
                        progress.FinishProgress(true);
                      });
  const bool result = dialog.Execute();
  std::printf("cancelled=%d result=%d\n", cancelledSeen ? 1 : 0, result ? 1 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  HMODULE library = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("/wnd:", 0) == 0) {
      Run().HostWnd = std::strtoul(arg.c_str() + 5, nullptr, 10);
    } else if (arg == "--dialog-lib" && i + 1 < argc) {
      library = LoadLibraryExA(argv[++i], nullptr, LOAD_LIBRARY_AS_DATAFILE);
      if (!library) {
        std::fprintf(stderr, "dialogs_show: cannot load %s\n", argv[i]);
        return 1;
      }
      DialogModule = reinterpret_cast<ModuleHandle>(library);
    } else {
      args.push_back(arg);
    }
  }
  if (args.empty()) return 2;
  const std::string what = args[0];
  args.erase(args.begin());

  int code = 0;
  if (what == "confirm" && args.size() >= 4) {
    PrintResult(ShowConfirmDlg(Lines(args[0]), Lines(args[1]), args[2], args[3]));
  } else if (what == "message" && args.size() >= 3) {
    PrintResult(ShowMessageDlg(Lines(args[0]), Lines(args[1]), args[2]));
  } else if (what == "license" && args.size() >= 1) {
    PrintResult(ShowLicenseDlg(Lines(args[0])));
  } else if (what == "password" && args.size() >= 4) {
    const std::string right = args[3];
    PrintResult(ShowPasswordDlg(Lines(args[0]), Lines(args[1]), Lines(args[2]),
                                [&](const std::string& typed) {
                                  std::printf("attempt=%s\n", typed.c_str());
                                  std::fflush(stdout);
                                  if (typed == right) return true;
                                  MessageBeep(1);
                                  return false;
                                },
                                "Cancel", "OK"));
  } else if (what == "progress") {
    code = RunProgress(args);
  } else if (what == "browse" && args.size() >= 3) {
    std::string folder = args[2];
    const bool chosen = BrowseForFolder(0, args[0], args[1], folder, "Cancel", "OK");
    std::printf("result=%d folder=%s\n", chosen ? 1 : 0, folder.c_str());
  } else if (what == "notify") {
    for (const std::string& value : args) NotifyHost(static_cast<uint8_t>(std::atoi(value.c_str())));
  } else {
    code = 2;
  }
  std::fflush(stdout);
  if (library) {
    DialogModule = OwnModule();
    FreeLibrary(library);
  }
  return code;
}
