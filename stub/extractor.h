// The extractor: the one object that carries a setup run. It reads the
// package header and message table from the package stream (Init), asks the
// welcome question (ShowWelcome) and runs the ordered sequence of steps
// (Execute): access rights, password, licence, target folder, extraction and
// the installation steps after it, raising the client library's events
// around them. Every step answers a boolean and the chain stops at the first
// false; errors raised inside a step (EAbort included) leave Execute at once.
//
// TQVExtractor holds the header, the messages and the extraction loop;
// TQVExtractorSL the setup steps; TQVExtractorSLComp the component step.
// Platform work goes through the TSetupHost given to the constructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/client_dll.h"
#include "stub/package_header.h"
#include "stub/setup_host.h"

namespace satchel {

class TQVExtractor {
 public:
  explicit TQVExtractor(TSetupHost& host);
  virtual ~TQVExtractor();
  TQVExtractor(const TQVExtractor&) = delete;
  TQVExtractor& operator=(const TQVExtractor&) = delete;

  // Per-entry operations of the extraction loop.
  virtual bool BeforeExtractEntry(std::string& path, const TFileInfo& entry);
  virtual void ReleaseTargetFile(std::string& path);
  virtual void AfterExtractEntry(const std::string& path, const TFileInfo& entry);
  virtual std::unique_ptr<TQVHeader> CreateHeader();
  // The extraction loop; dialog is null in batch mode.
  virtual void DoExtractFiles(TProgressSink* dialog);
  // Raises ESatchelError for an index or folder index outside the package.
  virtual std::string GetEntryPath(int32_t index);
  virtual bool OpenPackageModule(const std::string& fileName);
  virtual bool Init(TStream& stream);
  virtual bool ShowWelcome() { return true; }
  virtual bool ReadHeader();
  virtual bool GetPassword();
  virtual bool GetTargetFolder();
  virtual bool ExtractFiles();
  virtual bool Execute() = 0;

  // Line index of the message table; raises ESatchelError beyond the last.
  const std::string& GetMessage(int index) const;
  bool CheckPassword(const std::string& candidate);

  // Decodes an RCDATA resource of the package module into a new file.
  bool ExtractResourceToFile(const std::string& resourceName, const std::string& path,
                             const TFileInfo& entry, const std::string& password);

  TStream* PackageStream = nullptr;
  std::string Password;
  TStringList Messages;
  std::string TargetFolder;
  std::string PackageFile;
  std::unique_ptr<TQVHeader> Header;
  TStringList TempFiles;

 protected:
  TSetupHost& host_;
  bool moduleLoaded_ = false;
};

class TQVExtractorSL : public TQVExtractor {
 public:
  TQVExtractorSL(TSetupHost& host, TClientLibraryLoader* clientLoader);
  ~TQVExtractorSL() override;

  bool BeforeExtractEntry(std::string& path, const TFileInfo& entry) override;
  void ReleaseTargetFile(std::string& path) override;
  void AfterExtractEntry(const std::string& path, const TFileInfo& entry) override;
  std::unique_ptr<TQVHeader> CreateHeader() override;
  std::string GetEntryPath(int32_t index) override;
  bool Init(TStream& stream) override;
  bool ShowWelcome() override;
  bool GetTargetFolder() override;
  bool Execute() override;
  virtual bool ExecuteCommand();
  virtual bool DeleteTempFiles();
  virtual bool CheckAccessRights();
  virtual bool AcceptLicense();
  virtual bool ProcessInfFile();
  virtual bool InitUninstall();
  virtual bool UninstallOld();
  virtual bool InstallComponents();

  void CreateBackupFile();
  bool SignExtractedFiles();
  bool RunAutoSetups();
  void RunAutoSetupsWorker(TProgressSink* dialog);
  void RunFile(const std::string& path);
  void OfferRestart();

  TQVHeaderSL& HeaderSL() { return *headerSL_; }

  std::string ClientDllPath;
  std::string DialogLibPath;
  std::string UninstallDataPath;
  TClientDll ClientDll;
  TStringList ExtractedFiles;
  TStringList AutoSetupFiles;
  TStringList ReplacementFiles;  // same order as LockedFiles
  TStringList LockedFiles;
  // What the extraction records for uninstall (files, then folders it made).
  TStringList UninstallFiles;
  TStringList UninstallFolders;

 private:
  TQVHeaderSL* headerSL_;
  bool dialogLibLoaded_ = false;
};

class TQVExtractorSLComp : public TQVExtractorSL {
 public:
  using TQVExtractorSL::TQVExtractorSL;
  std::unique_ptr<TQVHeader> CreateHeader() override;
  bool InstallComponents() override;
};

// Pattern of the numbered subfolder: the first integer conversion ("%d",
// with optional width and precision) gets the number, "%%" becomes "%";
// any other conversion is kept as text, so a hostile pattern cannot read
// arguments that are not there.
std::string FormatSubfolder(const std::string& pattern, int number);

// Nearest integer, ties to the even one.
int RoundHalfEven(double value);

}  // namespace satchel
