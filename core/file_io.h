#pragma once
// Whole-file reading and safe writing. Paths are UTF-8 text; these are the only places where they become
// operating-system paths. Failures throw std::runtime_error with the caller's path in the message.

#include "core/bytes.h"

#include <string>

namespace mrv {

// Every byte of the file. Throws "cannot open <path>" or "read failed: <path>".
Bytes readFile(const std::string& path);

// Makes the file hold exactly `data`. The bytes go to a newly created "<path>.tmp" (a leftover of that name is
// unlinked first, never followed), are synced to disk, and the temporary file then replaces the target, so the
// target is either left as it was or holds the complete new content. A path beginning with "/dev/" is written
// directly. Throws "cannot write <path>", "write failed (disk full?): <path>" or "cannot replace <path>: <system
// message>" (the target, a folder say, is then left as it was and the temporary file removed).
void writeFile(const std::string& path, const Bytes& data);

} // namespace mrv
