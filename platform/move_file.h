#pragma once
// The file-system calls behind whole-file reading and safe writing: our stand-ins for CreateFileW, MoveFileExW
// and FlushFileBuffers.

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <sys/acl.h>
#include <sys/types.h>

namespace mrv {

// Opens a regular file for reading. Anything else (a folder, a FIFO, a device) is refused without waiting on
// it or reading from it. Returns null (errno set) on failure.
std::FILE* openRegularFile(const std::filesystem::path& path);

// Opens what is at `path` (a file, a FIFO, a device; never a new file) for writing in place, a file emptied
// first. Never waits: a FIFO that nobody reads is refused at once (ENXIO). Returns null (errno set) on failure.
std::FILE* openInPlace(const std::filesystem::path& path);

// Who may do what with a file: its permission bits, its group and its access ACL.
struct FileAccess {
    mode_t mode = 0;
    gid_t group = 0;
    std::string acl{}; // in short text form ("u::rw-,u:2000:r--,g::---,m::r--,o::---"), "" when it has none
};

// How a create ended.
struct NewFile {
    std::FILE* file = nullptr; // null on failure (errno set)
    // The failure is that the file system gives the new file access that `like` does not give, and won't take it
    // back: what each of them has.
    bool tooOpen = false;
    // The failure is that the new file can't have `like`'s access ACL (or its lack of one): the file system
    // refused a step, `aclError` says why, or it gave the file another ACL, in `made.acl` beside `like.acl`.
    bool aclNotKept = false;
    std::error_code aclError{};
    FileAccess made{};
    FileAccess like{};
};

// Creates `path` for writing; fails when anything, a link included, already has that name. When `like` is an
// existing regular file (a link there is not followed), the new file takes its owner, group, permission bits and
// access ACL as far as this process and the file system allow, before a byte is written. Whatever is kept, the
// new file gives no one access that `like` does not give, at no step on the way (its owner's bits aside: the
// owner may change them at will): a group that could not be kept gets no more than `like` gives everyone, and
// where the file system won't have it so, the create fails. The ACL is kept exactly, that group's entry aside: it
// is on the new file as on `like`, and the new file has none where `like` has none (on a file system without ACLs
// neither has one); when that can't be done, the create fails.
// Otherwise it gets the default mode, and whatever ACL its folder hands down. Nothing is left at `path` on
// failure.
NewFile createFileLike(const std::filesystem::path& path, const std::filesystem::path& like);

// How a move ended.
struct MoveResult {
    std::error_code error; // empty: `to` now holds what `from` held
    bool copying = false;  // the rename gave way to a copy, and that failed: part of `to` may be overwritten
};

// Replaces `to` by `from`, like MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED |
// MOVEFILE_WRITE_THROUGH): a rename, or, when the two lie on different file systems, a copy over `to` (synced
// to disk) followed by removing `from`. The folder is synced too, so the new name survives a power cut. On
// failure `from` is left as it was; a source that won't go after a complete copy is a leftover, not a failure.
MoveResult moveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Pushes everything already flushed into `file` down to the disk, so a power cut can't leave it empty.
// Returns false (errno set) when the system could not.
bool flushToDisk(std::FILE* file);

// For tests only: the file-system steps a save takes, so a test can play a file system that refuses to rename
// across it, fills up during the copy, or can't change a file's owner, mode or ACL.
struct SaveSteps {
    std::error_code (*rename)(const std::filesystem::path& from, const std::filesystem::path& to) = nullptr;
    std::error_code (*copy)(const std::filesystem::path& from, const std::filesystem::path& to) = nullptr; // over `to`
    std::error_code (*remove)(const std::filesystem::path& path) = nullptr;
    std::error_code (*changeOwner)(int fd, uid_t owner, gid_t group) = nullptr; // -1 keeps that id, as for fchown
    std::error_code (*changeMode)(int fd, mode_t mode) = nullptr;
    std::error_code (*setAccessAcl)(int fd, acl_t acl) = nullptr;
};

// Puts the given steps in place for its lifetime (a null one keeps the step in use) and the previous ones back
// when it goes.
class ScopedSaveSteps {
public:
    explicit ScopedSaveSteps(const SaveSteps& replacement);
    ~ScopedSaveSteps();
    ScopedSaveSteps(const ScopedSaveSteps&) = delete;
    ScopedSaveSteps& operator=(const ScopedSaveSteps&) = delete;

private:
    SaveSteps previous;
};

} // namespace mrv
