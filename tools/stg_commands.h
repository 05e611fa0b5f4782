// `satchel stg create|list|extract`: storage (".stg") files as the component
// installation reads them. list and extract work on a private copy, so the
// storage reader's compaction never changes the user's file.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace satchel::tool {

int StgCreate(const std::vector<std::string>& positional, const std::map<std::string, std::string>& values,
              const std::map<std::string, bool>& switches, std::ostream& out, std::ostream& err);
int StgList(const std::vector<std::string>& positional, const std::map<std::string, std::string>& values,
            std::ostream& out, std::ostream& err);
int StgExtract(const std::vector<std::string>& positional, const std::map<std::string, std::string>& values,
               std::ostream& out, std::ostream& err);

}  // namespace satchel::tool
