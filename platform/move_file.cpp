#include "platform/move_file.h"

#include <acl/libacl.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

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

std::error_code setAccessAclStep(int fd, acl_t acl)
{
    return ::acl_set_fd(fd, acl) == 0 ? std::error_code() : lastError();
}

SaveSteps& saveSteps()
{
    static SaveSteps steps{renameStep, copyStep, removeStep, changeOwnerStep, changeModeStep, setAccessAclStep};
    return steps;
}

// The one owner of what libacl hands out (an ACL, or its text): freed on every way out.
struct AclFree {
    void operator()(void* object) const { ::acl_free(object); }
};
using OwnedAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// What a file system without ACLs, or without extended attributes at all, answers when asked for one (FUSE turns
// a missing handler into the same). Its files have no ACL. ENOTSUP is the same number on Linux.
bool withoutAcls(int error) { return error == EOPNOTSUPP; }

// A file's extended access ACL: null where it has none.
struct FileAcl {
    OwnedAcl acl;
    std::error_code error; // set when it could not be told
};

// The ACL that `extended` (what an acl_extended_* call answered, errno set when it failed) says a file has, read
// with `read` where there is one.
template <typename Read>
FileAcl extendedAcl(int extended, Read read)
{
    if (extended == 0 || (extended < 0 && withoutAcls(errno)))
        return {};
    if (extended < 0)
        return {nullptr, lastError()};
    OwnedAcl acl(read());
    return acl ? FileAcl{std::move(acl), {}} : FileAcl{nullptr, lastError()};
}

// The extended access ACL of the regular file at `path`. A link found there has none: it is not followed.
FileAcl extendedAclOf(const fs::path& path)
{
    return extendedAcl(::acl_extended_file_nofollow(path.c_str()),
                       [&] { return ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS); });
}

// The extended access ACL of the open file.
FileAcl extendedAclOf(int fd)
{
    return extendedAcl(::acl_extended_fd(fd), [fd] { return ::acl_get_fd(fd); });
}

// `acl` in short text form ("u::rw-,u:2000:r--,g::---,m::r--,o::---"), "" for none.
std::string aclText(acl_t acl)
{
    if (!acl)
        return {};
    const std::unique_ptr<char, AclFree> text(
        ::acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS));
    return text ? std::string(text.get()) : std::string();
}

constexpr acl_perm_t kAclPerms[] = {ACL_READ, ACL_WRITE, ACL_EXECUTE};

acl_perm_t permsOf(acl_entry_t entry)
{
    acl_permset_t set = nullptr;
    acl_perm_t perms = 0;
    if (::acl_get_permset(entry, &set) == 0)
        for (const acl_perm_t perm : kAclPerms)
            if (::acl_get_perm(set, perm) == 1)
                perms |= perm;
    return perms;
}

void setPerms(acl_entry_t entry, acl_perm_t perms)
{
    acl_permset_t set = nullptr;
    if (::acl_get_permset(entry, &set) != 0)
        return;
    ::acl_clear_perms(set);
    for (const acl_perm_t perm : kAclPerms)
        if (perms & perm)
            ::acl_add_perm(set, perm);
    ::acl_set_permset(entry, set);
}

// Calls `visit(entry, tag)` for each entry of `acl`, in order.
template <typename Visit>
void forEachEntry(acl_t acl, Visit visit)
{
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        ::acl_get_tag_type(entry, &tag);
        visit(entry, tag);
    }
}

// Makes `acl` fit a file that replaces one with it but could not keep that one's group, which may hold its owner,
// members of its groups and others alike: the group's own entry keeps only what `acl` gives all of them (each
// group entry as far as the mask lets it), as accessAllowed does for the mode's group bits. Named users keep
// their entries, as does everything else: a named user is matched before any group, so the new group gives them
// nothing.
void limitOwningGroupEntry(acl_t acl)
{
    acl_perm_t everyone = ACL_READ | ACL_WRITE | ACL_EXECUTE;
    acl_entry_t owningGroup = nullptr;
    forEachEntry(acl, [&](acl_entry_t entry, acl_tag_t tag) {
        if (tag == ACL_GROUP_OBJ)
            owningGroup = entry;
        if (tag != ACL_USER)
            everyone &= permsOf(entry);
    });
    if (owningGroup)
        setPerms(owningGroup, permsOf(owningGroup) & everyone);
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

// Gives the file `acl` without opening it, for a moment, to anyone `acl` does not give it to. Setting an access ACL
// sets the mode too (the owner's bits from `user::`, the group bits from the mask, the others' from `other::`),
// and some file systems (btrfs, tmpfs) set that mode before the new ACL counts: for that moment the file is judged
// by the ACL it had, or by the mode alone where it had none, so that its group gets the mask and every user and
// group `acl` names gets what `other::` gives. So the file first takes `acl` with every entry but the owner's
// emptied, which gives no one else anything, as its ACL and as the mode it implies; while `acl` itself is set,
// that empty one is what counts. A shut mask alone would not do: without group bits the ACL's entries are not
// looked at, and the users and groups it names get what `other::` gives.
std::error_code setAclOwnerFirst(int fd, acl_t acl)
{
    const OwnedAcl ownerOnly(::acl_dup(acl));
    if (!ownerOnly)
        return lastError();
    forEachEntry(ownerOnly.get(), [](acl_entry_t entry, acl_tag_t tag) {
        if (tag != ACL_USER_OBJ)
            setPerms(entry, 0);
    });
    const SaveSteps& step = saveSteps();
    if (const std::error_code refused = step.setAccessAcl(fd, ownerOnly.get()))
        return refused;
    return step.setAccessAcl(fd, acl);
}

// What a file was given in place of another.
struct AccessTaken {
    bool groupKept = false;
    OwnedAcl acl;               // the extended access ACL it must have, null for none
    std::error_code aclRefused; // why an ACL step failed
};

// Gives the file `like`'s owner, group and extended access ACL (`likeAcl`, null for none), as far as it can. Only
// root may give a file away, and others may pick only a group they belong to; an id from outside this user
// namespace can't be set at all; and some file systems (network shares, FUSE bridges) can't change owner at all.
// What is refused stays as the file was made. The owner goes first, as a chown may clear mode bits and decides
// which group the mode is for. The ACL goes before the mode (takeMode): on a file with an ACL a chmod sets the
// mask, which would open the entries the file has until then (those its folder handed down, or its group's in
// place of `like`'s group entry) to what `like`'s mask gives. The ACL sets the mask and every entry at once, and
// the mode it implies (setAclOwnerFirst).
AccessTaken takeOwnerAndAcl(int fd, const struct stat& like, acl_t likeAcl)
{
    const SaveSteps& step = saveSteps();
    if (step.changeOwner(fd, like.st_uid, like.st_gid))
        step.changeOwner(fd, static_cast<uid_t>(-1), like.st_gid);
    struct stat now {};
    AccessTaken taken;
    taken.groupKept = ::fstat(fd, &now) == 0 && now.st_gid == like.st_gid;
    if (likeAcl) {
        taken.acl.reset(::acl_dup(likeAcl));
        if (taken.acl && !taken.groupKept)
            limitOwningGroupEntry(taken.acl.get());
        taken.aclRefused = taken.acl ? setAclOwnerFirst(fd, taken.acl.get()) : lastError();
    } else if (::acl_extended_fd(fd) == 1) {
        // A file made in a folder with a default ACL comes with it, its mask shut by the owner-only create mode.
        // The minimal ACL of the file's mode is how to say "none": the system then drops the ACL and keeps the
        // mode, owner-only, which opens nothing whichever of the two it changes first.
        const OwnedAcl none(::acl_from_mode(now.st_mode));
        taken.aclRefused = none ? step.setAccessAcl(fd, none.get()) : lastError();
    }
    return taken;
}

// Gives the file `like`'s permission bits as far as it can and may, once it has its owner and ACL. What is refused
// stays as the file was made, except that a group that is not `like`'s keeps only what `like` gives everyone; with
// an ACL the group bits are its mask, which the named users and groups need as they were.
void takeMode(int fd, const struct stat& like, const AccessTaken& taken)
{
    saveSteps().changeMode(fd, like.st_mode & accessAllowed(like, taken.groupKept || taken.acl));
}

// Whether a file's ACL is `wanted`: none must mean none.
bool sameAcl(acl_t got, acl_t wanted)
{
    return got && wanted ? ::acl_cmp(got, wanted) == 0 : !got && !wanted;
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
    // Read before anything is made: an ACL that can't be read can't be kept, and the save stops here.
    const FileAcl targetAcl = takesItsPlace ? extendedAclOf(like) : FileAcl{};
    if (targetAcl.error)
        return {.aclNotKept = true, .aclError = targetAcl.error};
    // Made for the owner alone, and no more than the target allows its owner, until it has the target's owner
    // and mode: whoever opened it in between could read all that is written later.
    const mode_t made = takesItsPlace ? (target.st_mode & 0600) : 0666;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, made);
    if (fd < 0)
        return {};
    if (takesItsPlace) {
        const AccessTaken taken = takeOwnerAndAcl(fd, target, targetAcl.acl.get());
        if (taken.aclRefused) {
            giveUp(fd, path);
            return {.aclNotKept = true, .aclError = taken.aclRefused};
        }
        // What the file really got is what counts: a file system may take an ACL and keep none, make every file
        // readable by all and refuse to change that, or keep a group that was never given the file. The ACL is
        // checked before the mode is set, which would open its mask.
        const FileAcl gotAcl = extendedAclOf(fd);
        if (gotAcl.error) {
            giveUp(fd, path);
            return {.aclNotKept = true, .aclError = gotAcl.error};
        }
        if (!sameAcl(gotAcl.acl.get(), taken.acl.get())) {
            // The save fails. The file's name goes first, so that nobody can open it once the mode opens its mask;
            // then the failure can say which ACL the file system gives a file with the old one's mode.
            const bool unnamed = ::unlink(path.c_str()) == 0;
            if (unnamed)
                takeMode(fd, target, taken);
            const FileAcl made = extendedAclOf(fd);
            giveUp(fd, unnamed ? fs::path() : path);
            if (made.error)
                return {.aclNotKept = true, .aclError = made.error};
            return {.aclNotKept = true,
                    .made = {.acl = aclText(made.acl.get())},
                    .like = {.acl = aclText(targetAcl.acl.get())}};
        }
        takeMode(fd, target, taken);
        struct stat got {};
        if (::fstat(fd, &got) != 0)
            return {.file = giveUp(fd, path)};
        // With an ACL the mode's group bits are its mask, which the named users and groups need as they were;
        // the group's own entry, limited where the group was not kept, has been checked with the rest above.
        const bool groupBitsKept = got.st_gid == target.st_gid || taken.acl;
        if ((got.st_mode & 07777 & ~accessAllowed(target, groupBitsKept)) != 0) {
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
    if (replacement.setAccessAcl)
        steps.setAccessAcl = replacement.setAccessAcl;
}

ScopedSaveSteps::~ScopedSaveSteps()
{
    saveSteps() = previous;
}

} // namespace mrv
