#pragma once
// The file-system calls behind a safe whole-file write: our stand-ins for MoveFileExW and FlushFileBuffers.

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace mrv {

// Replaces `to` by `from`, like MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED): a
// rename, or, when the two lie on different file systems, a copy (synced to disk) followed by removing `from`.
// Returns the error of the failed step; an empty error code means `from` is now `to`.
std::error_code moveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Pushes everything already flushed into `file` down to the disk, so a power cut can't leave it empty.
// Returns false (errno set) when the system could not.
bool flushToDisk(std::FILE* file);

} // namespace mrv
