#pragma once
// Whole-file reading and safe writing. Paths are UTF-8 text; these are the only places where they become
// operating-system paths. Failures throw std::runtime_error with the caller's path in the message.

#include "core/bytes.h"

#include <string>

namespace mrv {

// Every byte of a regular file. Throws "cannot open <path>" (also, at once and without reading, for anything
// else: a folder, a FIFO, a device such as /dev/zero), "read failed: <path>" or "not enough memory to read <path>".
Bytes readFile(const std::string& path);

// Makes the file hold exactly `data`. The bytes go to a newly created "<path>.tmp" (a leftover of that name is
// unlinked first, never followed), which takes an existing target's permission bits and access ACL (none where
// it has none), and its owner and group where the process may set them (a new target, or a link at the path, gets
// the default mode and whatever ACL its folder hands down). It is synced to disk and then renamed over the
// target, so the target is either left as it was or holds the complete new content; where the file system makes
// the replace a copy, a copy that fails part way may leave the target damaged, and the new data stays in
// "<path>.tmp". A path beginning with "/dev/" is written directly. Throws "cannot write <path>" (followed by
// ": <reason>" when the new file can't be given the old one's access), "write failed (disk full?): <path>" or
// "cannot replace <path>: <system message>", the last with " (the new data is in <path>.tmp)" after it when that
// file is kept (otherwise it is removed).
void writeFile(const std::string& path, const Bytes& data);

} // namespace mrv
