// The satchel project file: an INI-style description of one package (header
// fields and flags, message table, folders, files, companion libraries).
// The format is documented in docs/project-file.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/errors.h"
#include "stub/package_header.h"

namespace satchel::tool {

// A project file that cannot be used; the message names file and line.
class EProjectError : public ESatchelError {
 public:
  using ESatchelError::ESatchelError;
};

struct TProjectFile {
  std::string source;  // resolved path of a file
  std::string name;    // entry name as stored ("sub\file.txt")
  int32_t folderIndex = -1;
  bool compressed = true;
};

struct TProject {
  std::string path;  // the project file itself
  TQVHeaderSL header;  // every field but the entries and the password bits
  std::vector<std::string> messages;
  std::string password;
  std::vector<TProjectFile> files;
  int32_t setupScriptFile = -1;  // index into files; becomes InfIndex
  std::string clientLibrary;  // resolved paths; empty when absent
  std::string dialogLibrary;
  std::vector<std::string> warnings;
};

// Reads and checks a project file; relative paths in it are taken from the
// project file's folder. Raises EProjectError.
TProject LoadProject(const std::string& path);

// Parses project text (baseDir resolves relative paths; displayName is used
// in messages). Raises EProjectError.
TProject ParseProject(const std::string& text, const std::string& baseDir,
                      const std::string& displayName);

// "YYYY-MM-DD[ HH:MM[:SS]]" as days since 1899-12-30 with the time of day as
// the fraction; false when the text is not such a date.
bool ParseDateTime(const std::string& text, double* days);
// The inverse, for listings ("2020-05-10 12:00:00").
std::string FormatDateTime(double days);

}  // namespace satchel::tool
