// Where `satchel extract` puts an entry: the entry's folder becomes a
// subfolder of the output folder (path macros turn into plain folder names)
// and the name is taken relative to it. Anything that would land outside the
// output folder is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/errors.h"

namespace satchel::tool {

class EUnsafePath : public ESatchelError {
 public:
  using ESatchelError::ESatchelError;
};

// "<ProgramFilesDir>\Acme" -> "ProgramFilesDir\Acme"; "$(CSIDL_APPDATA)" ->
// "CSIDL_APPDATA".
std::string PlainFolderName(const std::string& folder);

// The relative path components under the output folder for an entry with
// this stored folder (empty for the target folder) and name. Raises
// EUnsafePath for absolute paths, drive letters, ".." that climbs out, empty
// names and control characters.
std::vector<std::string> SafeRelativePath(const std::string& folder, const std::string& name);

}  // namespace satchel::tool
