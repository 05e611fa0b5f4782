// Small text and string-stream routines shared by the setup driver, the
// dialogs and the satchel tool.
#pragma once

#include <string>

#include "storage/stream.h"

namespace satchel {

// Str16: an unsigned 16-bit little-endian byte count, then that many bytes
// of ANSI text, no terminator. ReadStr16 raises EReadError when the stream
// ends inside the string; WriteStr16 raises ESatchelError for a text longer
// than 65535 bytes (it cannot be stored).
std::string ReadStr16(TStream& stream);
void WriteStr16(TStream& stream, const std::string& text);

// The name alone for an empty folder; folder + name when the folder ends
// with "\"; otherwise folder + "\" + name.
std::string JoinPath(const std::string& folder, const std::string& name);

// Every occurrence, left to right; the search resumes after the inserted
// replacement. An empty pattern replaces nothing.
std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement);

// Backslash + "n" becomes CR LF (message texts store line breaks that way).
std::string ConvertLineBreaks(const std::string& text);

}  // namespace satchel
