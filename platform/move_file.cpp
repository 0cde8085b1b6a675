#include "platform/move_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mrv {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

// Closes `fd` after a failure, and removes the file `created` for it if there is one, without losing the errno
// that explains the failure.
std::FILE* giveUp(int fd, const fs::path& created = {})
{
    const int saved = errno;
    ::close(fd);
    if (!created.empty())
        ::unlink(created.c_str());
    errno = saved;
    return nullptr;
}

std::error_code syncPath(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    std::error_code ec;
    if (::fsync(fd) != 0)
        ec = lastError();
    ::close(fd);
    return ec;
}

std::error_code renameStep(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

std::error_code copyStep(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return ec;
}

std::error_code removeStep(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
    return ec;
}

std::error_code changeOwnerStep(int fd, uid_t owner, gid_t group)
{
    return ::fchown(fd, owner, group) == 0 ? std::error_code() : lastError();
}

std::error_code changeModeStep(int fd, mode_t mode)
{
    return ::fchmod(fd, mode) == 0 ? std::error_code() : lastError();
}

SaveSteps& saveSteps()
{
    static SaveSteps steps{renameStep, copyStep, removeStep, changeOwnerStep, changeModeStep};
    return steps;
}

// The permission bits a file may have in place of `like`: the owner's any (the owner may change them at will),
// the others' as far as `like` gives them, and the group's as far as `like` gives them to its group when the file
// has that group. A group that is not `like`'s may hold its owner, members of its group and others alike, so it
// gets only what `like` gives all three (read for a file readable by all, nothing for a private one). Never a
// set-id bit: on a file that keeps this process's owner it would hand out our rights.
mode_t accessAllowed(const struct stat& like, bool sameGroup)
{
    const mode_t m = like.st_mode;
    const mode_t everyone = (m >> 6) & (m >> 3) & m & 0007;
    return 0700 | (sameGroup ? m & 0070 : everyone << 3) | (m & 0007);
}

// Gives the file `like`'s owner, group and permission bits, as far as it can. Only root may give a file away,
// and others may pick only a group they belong to; an id from outside this user namespace can't be set at all;
// and some file systems (network shares, FUSE bridges) can't change owner or mode at all. What is refused stays
// as the file was made, except that a group that is not `like`'s keeps only what `like` gives everyone. The owner
// goes first, as a chown may clear mode bits and decides which group the mode is for.
void takeOwnerAndMode(int fd, const struct stat& like)
{
    const SaveSteps& step = saveSteps();
    if (step.changeOwner(fd, like.st_uid, like.st_gid))
        step.changeOwner(fd, static_cast<uid_t>(-1), like.st_gid);
    struct stat now {};
    const bool groupKept = ::fstat(fd, &now) == 0 && now.st_gid == like.st_gid;
    step.changeMode(fd, like.st_mode & accessAllowed(like, groupKept));
}

// Opens `path` with `flags` without waiting on a FIFO for the other end, then lets reads and writes wait as
// usual. Returns -1 (errno set) on failure.
int openWithoutWaiting(const fs::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int now = ::fcntl(fd, F_GETFL);
    if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
        giveUp(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::FILE* openRegularFile(const fs::path& path)
{
    // Without O_NONBLOCK the open of a FIFO waits for a writer, which may never come. What was opened is checked
    // before a byte is read: a folder has no content, and a device like /dev/zero never ends.
    const int fd = openWithoutWaiting(path, O_RDONLY);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return giveUp(fd);
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return giveUp(fd);
    }
    std::FILE* file = ::fdopen(fd, "rb");
    return file ? file : giveUp(fd);
}

std::FILE* openInPlace(const fs::path& path)
{
    // Without O_NONBLOCK the open of a FIFO waits for a reader, which may never come.
    const int fd = openWithoutWaiting(path, O_WRONLY | O_TRUNC);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    return file ? file : giveUp(fd);
}

NewFile createFileLike(const fs::path& path, const fs::path& like)
{
    struct stat target {};
    const bool takesItsPlace = ::lstat(like.c_str(), &target) == 0 && S_ISREG(target.st_mode);
    // Made for the owner alone, and no more than the target allows its owner, until it has the target's owner
    // and mode: whoever opened it in between could read all that is written later.
    const mode_t made = takesItsPlace ? (target.st_mode & 0600) : 0666;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, made);
    if (fd < 0)
        return {};
    if (takesItsPlace) {
        takeOwnerAndMode(fd, target);
        // What the file really got is what counts: a file system may make every file readable by all and refuse
        // to change that, or keep a group that was never given the file.
        struct stat got {};
        if (::fstat(fd, &got) != 0)
            return {.file = giveUp(fd, path)};
        if ((got.st_mode & 07777 & ~accessAllowed(target, got.st_gid == target.st_gid)) != 0) {
            errno = EACCES;
            giveUp(fd, path);
            return {.file = nullptr,
                    .tooOpen = true,
                    .made = {got.st_mode & 07777, got.st_gid},
                    .like = {target.st_mode & 07777, target.st_gid}};
        }
    }
    std::FILE* file = ::fdopen(fd, "wb");
    return {.file = file ? file : giveUp(fd, path)};
}

MoveResult moveFileReplacing(const fs::path& from, const fs::path& to)
{
    const SaveSteps& step = saveSteps();
    std::error_code ec = step.rename(from, to);
    if (ec.value() == EXDEV) {
        // Different file systems: copy over `to` and make the copy durable. A failure from here on may have
        // overwritten part of `to`, so `from` stays. Once the copy is on disk the move has done its work, and a
        // source that won't go is only a leftover (the next save removes it).
        ec = step.copy(from, to);
        if (!ec)
            ec = syncPath(to);
        if (ec)
            return {ec, true};
        step.remove(from);
    } else if (ec) {
        return {ec, false};
    }
    // The new name is a change to the folder, which is not on disk before the folder is synced. Best effort: the
    // data is safe already, and some file systems can't sync a folder at all (EINVAL), which must not fail a save.
    syncPath(to.has_parent_path() ? to.parent_path() : fs::path("."));
    return {};
}

bool flushToDisk(std::FILE* file)
{
    return ::fsync(::fileno(file)) == 0;
}

ScopedSaveSteps::ScopedSaveSteps(const SaveSteps& replacement) : previous(saveSteps())
{
    SaveSteps& steps = saveSteps();
    if (replacement.rename)
        steps.rename = replacement.rename;
    if (replacement.copy)
        steps.copy = replacement.copy;
    if (replacement.remove)
        steps.remove = replacement.remove;
    if (replacement.changeOwner)
        steps.changeOwner = replacement.changeOwner;
    if (replacement.changeMode)
        steps.changeMode = replacement.changeMode;
}

ScopedSaveSteps::~ScopedSaveSteps()
{
    saveSteps() = previous;
}

} // namespace mrv
