#include "core/file_io.h"

#include "platform/move_file.h"
#include "tests/fixtures/child_process.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <stdexcept>
#include <sched.h>
#include <string>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh directory per test, removed afterwards (with its write bits restored first).
class FileIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("mrv_file_io_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override
    {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory())
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    bool aclsWork() const;

    fs::path dir;
};

mrv::Bytes ramp(std::size_t n, unsigned char start = 0)
{
    mrv::Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(start + i * 7);
    return b;
}

void put(const std::string& path, const mrv::Bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << path;
}

mrv::Bytes get(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return mrv::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "<type>: <message>" of what `action` throws, "ok" when it returns.
std::string outcome(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "ok";
}

// outcome() of `action` in a child process once `prepare` has set it up.
std::string outcomeInChild(const std::function<void()>& action, const std::function<std::string()>& prepare)
{
    return mrv::fixture::inChildProcess([&] { return outcome(action); }, prepare);
}

using mrv::fixture::kNobody;

// outcome() of `action` without root's powers over permissions (as "nobody" when we are root).
std::string outcomeUnprivileged(const std::function<void()>& action)
{
    return outcomeInChild(action, mrv::fixture::withoutRootsPowers);
}

// outcome() of `action` in a child that is stopped after a few seconds and may take only a little more memory
// than it has: what would wait forever or fill the memory fails instead.
std::string outcomeBounded(const std::function<void()>& action)
{
    constexpr unsigned kSeconds = 5;
    constexpr rlim_t kMoreMemory = rlim_t(1) << 30;
    return outcomeInChild(action, [] {
        ::alarm(kSeconds);
        return mrv::fixture::withAddressSpaceBeyondUse(kMoreMemory);
    });
}

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string octal(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode));
    return text;
}

// The file's extended access ACL in short text form ("u::rw-,u:2000:r--,g::---,m::r--,o::---"), "none" where
// it has none.
std::string aclOf(const std::string& path)
{
    if (::acl_extended_file_nofollow(path.c_str()) != 1)
        return "none";
    acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (!acl)
        return "unreadable";
    char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
    const std::string result = text ? text : "unreadable";
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

// Gives the file the ACL written in `text`, or with ACL_TYPE_DEFAULT, the folder an ACL to hand down to new files.
bool setAcl(const std::string& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS)
{
    acl_t acl = ::acl_from_text(text);
    if (!acl)
        return false;
    const bool set = ::acl_set_file(path.c_str(), type, acl) == 0;
    ::acl_free(acl);
    return set;
}

// No ACL on a file of mode 0640 (its minimal ACL stands for that), an ACL naming one more user, and one that a
// folder hands down to new files, naming them too.
constexpr const char* kNoAcl = "u::rw-,g::r--,o::---";
constexpr const char* kNamesAUser = "u::rw-,u:2000:r--,g::---,m::r--,o::---";
constexpr const char* kHandedDown = "u::rwx,u:2000:rw-,g::r-x,m::rwx,o::r-x";

// A `prepare` step for a child: mounts ramfs, which keeps no extended attributes and so no ACLs, at `where`, in
// a mount namespace of the child's own that goes with it. Needs root.
constexpr const char* kNoMount = "could not mount ramfs";
std::string mountWithoutAcls(const fs::path& where)
{
    const bool mounted = ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         ::mount("none", where.c_str(), "ramfs", 0, "mode=0755") == 0;
    return mounted ? "" : kNoMount;
}

// Stand-ins for the steps of a move across file systems: the rename refuses, the copy fills the disk part way
// or goes through, and the source may refuse to go.
constexpr std::size_t kRoomOnDisk = 28672;

std::error_code acrossFileSystems(const fs::path&, const fs::path&) { return {EXDEV, std::generic_category()}; }

std::error_code copyUntilTheDiskIsFull(const fs::path& from, const fs::path& to)
{
    mrv::Bytes fits = get(from);
    fits.resize(std::min(fits.size(), kRoomOnDisk));
    put(to, fits);
    return {ENOSPC, std::generic_category()};
}

std::error_code copyWhole(const fs::path& from, const fs::path& to)
{
    put(to, get(from));
    return {};
}

std::error_code sourceInUse(const fs::path&) { return {EBUSY, std::generic_category()}; }

// A file system that can't change a file's owner or mode: it answers every such call with `Error`.
template <int Error>
std::error_code ownerNotChanged(int, uid_t, gid_t)
{
    return {Error, std::generic_category()};
}

template <int Error>
std::error_code modeNotChanged(int, mode_t)
{
    return {Error, std::generic_category()};
}

// A file system that won't set a file's ACL (it answers with `Error`), or takes one without a word and keeps
// nothing.
template <int Error>
std::error_code aclNotSet(int, acl_t)
{
    return {Error, std::generic_category()};
}

std::error_code aclDropped(int, acl_t) { return {}; }

// A file system that makes every new file readable by all and can't change owner or mode (a FUSE mount that
// creates files a+r and refuses chmod): the first step after the create finds the file already widened.
template <int Error>
std::error_code madeReadableByAll(int fd, uid_t, gid_t)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        ::fchmod(fd, (st.st_mode & 07777) | 0444);
    return {Error, std::generic_category()};
}

// Someone who may try to open a file while it is saved: a user and the groups they are in, the first their own.
struct Someone {
    const char* name;
    uid_t user;
    std::vector<gid_t> groups;
};

// What `who` may open `file` for: "rw", "r-", "-w" or "--". Tried in a child that has become them (needs root).
std::string opensFor(const Someone& who, const std::string& file)
{
    return mrv::fixture::inChildProcess(
        [&] {
            const auto may = [&](int flags) {
                const int fd = ::open(file.c_str(), flags | O_CLOEXEC);
                return fd >= 0 && ::close(fd) == 0;
            };
            return std::string(may(O_RDONLY) ? "r" : "-") + (may(O_WRONLY) ? "w" : "-");
        },
        [&] {
            const bool became = ::setgroups(who.groups.size(), who.groups.data()) == 0 &&
                                ::setgid(who.groups.front()) == 0 && ::setuid(who.user) == 0;
            return became ? std::string() : std::string("could not become ") + who.name;
        });
}

// A save watched between its steps: before and after each, everyone in `people` tries to open the temporary
// file, and whatever they may open it for that the old file did not let them is noted in `beyond`.
struct WatchedSave {
    std::string temp;
    std::vector<Someone> people;
    std::vector<std::string> mayOpenOld; // for each of `people`
    std::error_code (*setAccessAcl)(int, acl_t) = nullptr; // the ACL step watched: the real one or a stand-in
    std::vector<std::string> beyond{};
};
WatchedSave* watched = nullptr;

void lookAtTheTemporaryFile(const std::string& when)
{
    for (std::size_t i = 0; i < watched->people.size(); ++i) {
        const std::string may = opensFor(watched->people[i], watched->temp);
        const std::string& old = watched->mayOpenOld[i];
        if ((may[0] != '-' && old[0] == '-') || (may[1] != '-' && old[1] == '-'))
            watched->beyond.push_back(when + ": " + watched->people[i].name + " may open it for " + may +
                                      " (the old file: " + old + ")");
    }
}

// The error of a system call that returned `result`.
std::error_code callResult(int result)
{
    return result == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
}

std::error_code watchedStep(const char* step, const std::function<std::error_code()>& take)
{
    lookAtTheTemporaryFile(std::string("before ") + step);
    const std::error_code ec = take();
    lookAtTheTemporaryFile(std::string("after ") + step);
    return ec;
}

std::error_code watchedChown(int fd, uid_t owner, gid_t group)
{
    return watchedStep("the chown", [&] { return callResult(::fchown(fd, owner, group)); });
}

std::error_code watchedChmod(int fd, mode_t mode)
{
    return watchedStep("the chmod", [&] { return callResult(::fchmod(fd, mode)); });
}

std::error_code watchedAcl(int fd, acl_t acl)
{
    return watchedStep("the ACL", [&] { return watched->setAccessAcl(fd, acl); });
}

std::error_code watchedRename(const fs::path& from, const fs::path& to)
{
    return watchedStep("the rename", [&] { return callResult(::rename(from.c_str(), to.c_str())); });
}

std::error_code aclSet(int fd, acl_t acl) { return callResult(::acl_set_fd(fd, acl)); }

// The ACL step as btrfs and tmpfs carry it out: the file takes the mode that the ACL gives it before the ACL
// itself counts. Where the file has no ACL yet, that mode is all the permission check looks at in between, so the
// moment can be shown here exactly: the file gets the mode, everyone tries it, and then the ACL is set.
std::error_code aclSetModeFirst(int fd, acl_t acl)
{
    // The mode an ACL gives a file has the owner's bits from `user::`, the mask as group bits and the others'
    // bits from `other::`, as libacl reckons it for any ACL.
    mode_t mode = 0;
    if (::acl_extended_fd(fd) == 0 && ::acl_equiv_mode(acl, &mode) >= 0) {
        if (::fchmod(fd, mode) != 0)
            return callResult(-1);
        lookAtTheTemporaryFile("inside the ACL step, with the mode set first");
    }
    return aclSet(fd, acl);
}

} // namespace

bool FileIo::aclsWork() const
{
    const std::string probe = path("acl_probe");
    put(probe, {});
    const bool works = setAcl(probe, kNamesAUser);
    fs::remove(probe);
    return works;
}

TEST_F(FileIo, WritesAndReadsWholeFiles)
{
    const std::string target = path("game.sfc");
    const mrv::Bytes big = ramp(3 * 65536 + 17); // more than one read chunk
    mrv::writeFile(target, big);
    EXPECT_EQ(get(target), big);
    EXPECT_EQ(mrv::readFile(target), big);
    EXPECT_FALSE(fs::exists(target + ".tmp"));

    // A shorter content replaces the longer one completely.
    const mrv::Bytes small = ramp(5, 100);
    mrv::writeFile(target, small);
    EXPECT_EQ(mrv::readFile(target), small);
    EXPECT_FALSE(fs::exists(target + ".tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FileIo, EmptyFiles)
{
    const std::string target = path("empty.bin");
    put(target, ramp(100));
    mrv::writeFile(target, {});
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_TRUE(mrv::readFile(target).empty());
    EXPECT_FALSE(fs::exists(target + ".tmp"));
}

TEST_F(FileIo, ReadsWhatTheSizeDoesNotTell)
{
    // /proc files report size 0 but have content: reading goes to the end of the file, not to its size.
    mrv::Bytes status = mrv::readFile("/proc/self/status");
    EXPECT_GT(status.size(), 0u);
    EXPECT_EQ(std::string(status.begin(), status.begin() + 5), "Name:");
}

TEST_F(FileIo, ReadFailures)
{
    const std::string missing = path("missing.nes");
    EXPECT_EQ(outcome([&] { mrv::readFile(missing); }), "runtime_error: cannot open " + missing);
    EXPECT_EQ(outcome([] { mrv::readFile(""); }), "runtime_error: cannot open ");
    // A directory is not a file to read: refused, never taken for an empty file.
    EXPECT_EQ(outcome([&] { mrv::readFile(dir.string()); }), "runtime_error: cannot open " + dir.string());
}

TEST_F(FileIo, LeftoverTemporaryFileIsReplaced)
{
    const std::string target = path("port.sfc");
    put(target + ".tmp", ramp(5000, 9));
    mrv::writeFile(target, ramp(10));
    EXPECT_EQ(get(target), ramp(10));
    EXPECT_FALSE(fs::exists(target + ".tmp"));
}

TEST_F(FileIo, LeftoverTemporaryLinkIsNeverWrittenThrough)
{
    // A stale "<path>.tmp" that is a link: the save must not truncate or fill what it points to, whether that is
    // the target itself or another file, and the target ends up an ordinary file with the new content.
    enum class Kind { Symlink, HardLink };
    struct Case {
        const char* name;
        Kind kind;
        bool toTarget; // the link points at the file being saved, else at a bystander
    } cases[] = {
        {"symlink to the target", Kind::Symlink, true},
        {"symlink to another file", Kind::Symlink, false},
        {"hard link to the target", Kind::HardLink, true},
        {"hard link to another file", Kind::HardLink, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = path("keep.sfc");
        const std::string other = path("other.sfc");
        put(target, ramp(300, 1));
        put(other, ramp(200, 2));
        const std::string pointee = c.toTarget ? target : other;
        if (c.kind == Kind::Symlink)
            fs::create_symlink(pointee, target + ".tmp");
        else
            fs::create_hard_link(pointee, target + ".tmp");

        ASSERT_EQ(outcome([&] { mrv::writeFile(target, ramp(40, 3)); }), "ok");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_EQ(get(target), ramp(40, 3));
        EXPECT_EQ(get(other), ramp(200, 2));
        EXPECT_FALSE(fs::exists(fs::symlink_status(target + ".tmp")));
        fs::remove(target);
        fs::remove(other);
    }

    // A dangling link at the temporary name goes too; nothing is created where it pointed.
    const std::string target = path("fresh.sfc");
    fs::create_symlink(path("elsewhere.sfc"), target + ".tmp");
    mrv::writeFile(target, ramp(8));
    EXPECT_EQ(get(target), ramp(8));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("elsewhere.sfc"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + ".tmp")));
}

TEST_F(FileIo, SavingOntoALinkReplacesTheLinkNotItsFile)
{
    const std::string target = path("link.sfc");
    const std::string other = path("original.sfc");
    put(other, ramp(50, 4));
    fs::create_symlink(other, target);
    mrv::writeFile(target, ramp(60, 5));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(get(target), ramp(60, 5));
    EXPECT_EQ(get(other), ramp(50, 4));
}

TEST_F(FileIo, OpenFailureLeavesEverythingAsItWas)
{
    const std::string inMissingDir = path("no/such/dir/x.sfc");
    EXPECT_EQ(outcome([&] { mrv::writeFile(inMissingDir, ramp(3)); }), "runtime_error: cannot write " + inMissingDir);
    EXPECT_FALSE(fs::exists(dir / "no"));

    // The temporary name is taken by a directory: the write can't start, the target is untouched.
    const std::string target = path("busy.sfc");
    put(target, ramp(8));
    fs::create_directory(target + ".tmp");
    EXPECT_EQ(outcome([&] { mrv::writeFile(target, ramp(3)); }), "runtime_error: cannot write " + target);
    EXPECT_EQ(get(target), ramp(8));
}

TEST_F(FileIo, ReadOnlyDirectoryLeavesTheTargetIntact)
{
    const std::string target = path("ro/game.sfc");
    fs::create_directory(dir / "ro");
    put(target, ramp(64));
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    EXPECT_EQ(outcomeUnprivileged([&] { mrv::writeFile(target, ramp(10)); }),
              "runtime_error: cannot write " + target);
    EXPECT_EQ(get(target), ramp(64));
    EXPECT_FALSE(fs::exists(target + ".tmp"));
    EXPECT_EQ(outcomeUnprivileged([&] { mrv::readFile(target); }), "ok");
}

TEST_F(FileIo, TargetThatIsADirectoryIsNeverDeleted)
{
    // A folder at the save path can't be replaced by a file, empty or not: it stays with what it holds, the
    // user is told why, and no temporary file is left behind.
    struct Case {
        const char* name;
        bool withContent;
    } cases[] = {{"empty folder", false}, {"folder with a file", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = path(c.withContent ? "full" : "hollow");
        fs::create_directory(target);
        if (c.withContent)
            put(target + "/keep.txt", ramp(4));
        EXPECT_EQ(outcome([&] { mrv::writeFile(target, ramp(12)); }),
                  "runtime_error: cannot replace " + target + ": Is a directory");
        EXPECT_TRUE(fs::is_directory(target));
        EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), c.withContent ? 1 : 0);
        if (c.withContent) {
            EXPECT_EQ(get(target + "/keep.txt"), ramp(4));
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(target + ".tmp")));
    }
}

TEST_F(FileIo, FailedWriteDeletesTheTemporaryFileAndKeepsTheTarget)
{
    // A file-size limit makes the write itself fail part way, as a full disk would.
    const std::string target = path("big.sfc");
    put(target, ramp(100));

    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string result = outcome([&] { mrv::writeFile(target, ramp(100000)); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(result, "runtime_error: write failed (disk full?): " + target);
    EXPECT_EQ(get(target), ramp(100));
    EXPECT_FALSE(fs::exists(target + ".tmp"));
}

TEST_F(FileIo, DevicePathsAreWrittenDirectly)
{
    mrv::writeFile("/dev/null", ramp(1000));
    EXPECT_FALSE(fs::exists("/dev/null.tmp"));
    EXPECT_EQ(outcome([] { mrv::writeFile("/dev/full", ramp(1000)); }),
              "runtime_error: write failed (disk full?): /dev/full");
    EXPECT_FALSE(fs::exists("/dev/full.tmp"));
    EXPECT_EQ(outcome([] { mrv::writeFile("/dev/", ramp(1)); }), "runtime_error: cannot write /dev/");
    EXPECT_FALSE(fs::exists("/dev/.tmp"));
    // Reading takes regular files only, devices never.
    EXPECT_EQ(outcome([] { mrv::readFile("/dev/null"); }), "runtime_error: cannot open /dev/null");

    // "/dev/" counts only at the start: anywhere else the write goes through the temporary file, which here
    // can't be made.
    const std::string notDevice = path("dev/x");
    fs::create_directories(notDevice + ".tmp");
    EXPECT_EQ(outcome([&] { mrv::writeFile(notDevice, ramp(1)); }), "runtime_error: cannot write " + notDevice);
    EXPECT_FALSE(fs::exists(notDevice));
    fs::remove(notDevice + ".tmp");
    mrv::writeFile(notDevice, ramp(3));
    EXPECT_EQ(get(notDevice), ramp(3));
}

TEST_F(FileIo, MoveReplacesAndCopiesAcrossFileSystems)
{
    const std::string from = path("a.tmp");
    const std::string to = path("a");
    put(from, ramp(20));
    put(to, ramp(3));
    EXPECT_FALSE(mrv::moveFileReplacing(from, to).error);
    EXPECT_EQ(get(to), ramp(20));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_TRUE(mrv::moveFileReplacing(from, to).error); // the source is gone now

    // /dev/shm is a memory file system on Linux; when it is separate from ours the move has to copy.
    struct stat shm {}, here {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system to move across";
    const std::string other = "/dev/shm/mrv_move_" + std::to_string(::getpid());
    put(other, ramp(70000, 3));
    std::error_code ec = mrv::moveFileReplacing(other, to).error;
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(get(to), ramp(70000, 3));
    EXPECT_FALSE(fs::exists(other));
    fs::remove(other, ec);
}

TEST_F(FileIo, SaveKeepsTheTargetsPermissions)
{
    // A private file stays private and an executable one executable. A new name gets the default mode, and so
    // does a link: it is replaced by a file of its own, and the file it points to keeps its mode.
    constexpr mode_t kMask = 022;
    constexpr mode_t kDefault = 0666 & ~kMask;
    enum class Kind { File, New, Link };
    struct Case {
        const char* name;
        Kind kind;
        mode_t before; // of the target, or of what the link points to
        mode_t after;
    } cases[] = {
        {"private", Kind::File, 0600, 0600},
        {"shared with the group", Kind::File, 0640, 0640},
        {"executable", Kind::File, 0755, 0755},
        {"private executable", Kind::File, 0700, 0700},
        {"read-only", Kind::File, 0444, 0444},
        {"new name", Kind::New, 0, kDefault},
        {"link to a private file", Kind::Link, 0600, kDefault},
    };
    const mode_t previousMask = ::umask(kMask);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = path("saved.sfc");
        const std::string pointee = path("pointee.sfc");
        if (c.kind != Kind::New) {
            const std::string& file = c.kind == Kind::Link ? pointee : target;
            put(file, ramp(30));
            fs::permissions(file, static_cast<fs::perms>(c.before));
            if (c.kind == Kind::Link)
                fs::create_symlink(pointee, target);
        }
        EXPECT_EQ(outcome([&] { mrv::writeFile(target, ramp(50, 6)); }), "ok");
        EXPECT_EQ(get(target), ramp(50, 6));
        EXPECT_EQ(octal(modeOf(target)), octal(c.after));
        if (c.kind == Kind::Link) {
            EXPECT_EQ(octal(modeOf(pointee)), octal(c.before));
        }
        std::error_code ec;
        fs::remove(target, ec);
        fs::remove(pointee, ec);
    }
    ::umask(previousMask);
}

TEST_F(FileIo, SaveKeepsTheTargetsOwnerWhereItMay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another owner";
    const std::string target = path("theirs.sfc");
    put(target, ramp(10));
    ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
    fs::permissions(target, static_cast<fs::perms>(0640));
    mrv::writeFile(target, ramp(20));
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(octal(st.st_mode & 07777), "0640");

    // Saved by a user who may not give the file to its owner: the save goes through and the file is now theirs,
    // in their group. That group never had the file, so it gets none of the rights root's group had, only what
    // the file gave everyone.
    fs::permissions(dir, fs::perms::all);
    const struct {
        mode_t before, after;
    } modes[] = {{0640, 0600}, {0644, 0644}, {0604, 0604}};
    for (const auto& m : modes) {
        SCOPED_TRACE(octal(m.before));
        ASSERT_EQ(::chown(target.c_str(), 0, 0), 0);
        fs::permissions(target, static_cast<fs::perms>(m.before));
        EXPECT_EQ(outcomeUnprivileged([&] { mrv::writeFile(target, ramp(30)); }), "ok");
        EXPECT_EQ(get(target), ramp(30));
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNobody);
        EXPECT_EQ(octal(st.st_mode & 07777), octal(m.after));
    }
}

TEST_F(FileIo, ReplaceThatHasToCopyNeverLosesTheNewData)
{
    // Where the rename can't cross file systems the new data is copied over the target in place. A copy that
    // stops part way has damaged the target, so the temporary file keeps the only whole copy and the message
    // says where it is. Once the copy is complete and on disk the save has succeeded, even if the temporary
    // file won't go away.
    struct Case {
        const char* name;
        mrv::SaveSteps steps;
        const char* failure; // the system's message, or null for a save that succeeds
    } cases[] = {
        {"the disk fills up during the copy", {acrossFileSystems, copyUntilTheDiskIsFull, nullptr},
         "No space left on device"},
        {"the temporary file stays after a whole copy", {acrossFileSystems, copyWhole, sourceInUse}, nullptr},
    };
    const mrv::Bytes oldData = ramp(20000, 1);
    const mrv::Bytes newData = ramp(36000, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = path("remote.sfc");
        put(target, oldData);
        std::string result;
        {
            const mrv::ScopedSaveSteps fake(c.steps);
            result = outcome([&] { mrv::writeFile(target, newData); });
        }
        if (c.failure) {
            EXPECT_EQ(result, "runtime_error: cannot replace " + target + ": " + c.failure +
                                  " (the new data is in " + target + ".tmp)");
            EXPECT_EQ(get(target + ".tmp"), newData);
        } else {
            EXPECT_EQ(result, "ok");
            EXPECT_EQ(get(target), newData);
        }
        std::error_code ec;
        fs::remove(target, ec);
        fs::remove(target + ".tmp", ec);
    }
}

TEST_F(FileIo, SaveGoesOnWhereOwnerOrModeCantBeCopied)
{
    // Network shares and FUSE bridges may implement neither chown nor chmod, and some mounts refuse chmod. Every
    // save onto such a file still goes through; a mode that can't be copied leaves the file owner-only, never
    // more open than the file it replaces.
    struct Case {
        const char* name;
        mrv::SaveSteps steps;
        mode_t after; // of the file after the second save
    } cases[] = {
        {"no chown", {.changeOwner = ownerNotChanged<ENOSYS>}, 0644},
        {"no chmod", {.changeMode = modeNotChanged<ENOSYS>}, 0600},
        {"neither supported", {.changeOwner = ownerNotChanged<EOPNOTSUPP>, .changeMode = modeNotChanged<EOPNOTSUPP>},
         0600},
        {"chmod refused", {.changeMode = modeNotChanged<EPERM>}, 0600},
        {"chown refused", {.changeOwner = ownerNotChanged<EPERM>}, 0644},
    };
    const mode_t previousMask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = path("share.sfc");
        {
            const mrv::ScopedSaveSteps fake(c.steps);
            EXPECT_EQ(outcome([&] { mrv::writeFile(target, ramp(40, 1)); }), "ok");
            EXPECT_EQ(outcome([&] { mrv::writeFile(target, ramp(60, 2)); }), "ok");
        }
        EXPECT_EQ(get(target), ramp(60, 2));
        EXPECT_EQ(octal(modeOf(target)), octal(c.after));
        EXPECT_FALSE(fs::exists(target + ".tmp"));
        std::error_code ec;
        fs::remove(target, ec);
    }
    ::umask(previousMask);
}

TEST_F(FileIo, SaveNeverLeavesAFileMoreOpenThanBefore)
{
    // On a file system that makes every new file readable by all and won't change it, a private file can't be
    // saved without showing it to everyone: the save fails, says why, and keeps the old file whole. Nor can a
    // file of another group, which the new file's group could then read. A file that was readable by all anyway
    // is saved as usual, and so is every file where the mode can still be set.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        mrv::SaveSteps steps;
        mode_t before;
        const char* widened; // what the failure says the file system made of the mode, or null: the save works
        bool othersGroup = false; // the file belongs to the group "nobody", which only root can give it
    } cases[] = {
        {"private, chmod refused", {.changeOwner = madeReadableByAll<EPERM>, .changeMode = modeNotChanged<EPERM>},
         0600, "0644 instead of 0600"},
        {"group only, chmod not supported",
         {.changeOwner = madeReadableByAll<ENOSYS>, .changeMode = modeNotChanged<ENOSYS>}, 0640,
         "0644 instead of 0640"},
        {"readable by all already", {.changeOwner = madeReadableByAll<EPERM>, .changeMode = modeNotChanged<EPERM>},
         0644, nullptr},
        {"private, chmod works", {.changeOwner = madeReadableByAll<EPERM>}, 0600, nullptr},
        // The new file's group may hold anyone: it may have what the old file gave everyone, and no more.
        {"readable by all, of another group",
         {.changeOwner = madeReadableByAll<EPERM>, .changeMode = modeNotChanged<EPERM>}, 0644, nullptr, true},
        {"readable by others but not its group, of another group",
         {.changeOwner = madeReadableByAll<EPERM>, .changeMode = modeNotChanged<EPERM>}, 0604,
         "0644 for group 0 instead of 0604 for group 65534", true},
    };
    const mode_t previousMask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.othersGroup && !root)
            continue;
        const std::string target = path("shared.sfc");
        put(target, ramp(40, 1));
        fs::permissions(target, static_cast<fs::perms>(c.before));
        if (c.othersGroup) {
            ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), kNobody), 0);
        }
        std::string result;
        {
            const mrv::ScopedSaveSteps fake(c.steps);
            result = outcome([&] { mrv::writeFile(target, ramp(60, 2)); });
        }
        if (c.widened) {
            EXPECT_EQ(result, "runtime_error: cannot write " + target +
                                  ": the file system gives the new file wider permissions than the old one had (" +
                                  c.widened + ")");
            EXPECT_EQ(get(target), ramp(40, 1));
        } else {
            EXPECT_EQ(result, "ok");
            EXPECT_EQ(get(target), ramp(60, 2));
        }
        EXPECT_EQ(octal(modeOf(target)), octal(c.before));
        EXPECT_FALSE(fs::exists(target + ".tmp"));
        std::error_code ec;
        fs::remove(target, ec);
    }
    ::umask(previousMask);
}

TEST_F(FileIo, SaveKeepsTheTargetsAcl)
{
    // The new file gets the old one's access ACL as it was: the users and groups it names keep their rights, and
    // the file's group gains nothing from a mask opened for someone else. A file without one gets none, also where
    // the folder hands one down to new files. Each file is saved twice, the second time over what the first made;
    // a new name still takes what the folder hands down.
    if (!aclsWork())
        GTEST_SKIP() << "no ACLs on " << dir;
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        const char* acl; // of the file before, or null: none (mode 0640)
        bool othersFile = false; // owned by another user and group, which only root can do
    } cases[] = {
        {"another user's file, shut to its group", "u::rw-,u:2000:rw-,g::---,m::rw-,o::---", true},
        {"own file, readable by one more user", kNamesAUser},
        {"own file, a named group with more than the file's group", "u::rw-,g::r--,g:2000:rw-,m::rw-,o::r--"},
        {"no ACL", nullptr},
    };
    const std::string plain = path("plain");
    const std::string handingDown = path("handing_down");
    fs::create_directory(plain);
    fs::create_directory(handingDown);
    ASSERT_TRUE(setAcl(handingDown, kHandedDown, ACL_TYPE_DEFAULT));
    for (const std::string& folder : {plain, handingDown}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(folder);
            if (c.othersFile && !root)
                continue;
            const std::string target = folder + "/saved.sfc";
            put(target, ramp(30));
            ASSERT_TRUE(setAcl(target, c.acl ? c.acl : kNoAcl));
            if (c.othersFile) {
                ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
            }
            const std::string acl = c.acl ? c.acl : "none";
            ASSERT_EQ(aclOf(target), acl);
            const mode_t mode = modeOf(target);
            for (const unsigned char save : {1, 2}) {
                SCOPED_TRACE(save);
                EXPECT_EQ(outcome([&] { mrv::writeFile(target, ramp(50, save)); }), "ok");
                EXPECT_EQ(get(target), ramp(50, save));
                EXPECT_EQ(aclOf(target), acl);
                EXPECT_EQ(octal(modeOf(target)), octal(mode));
                struct stat st {};
                ASSERT_EQ(::lstat(target.c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, c.othersFile ? kNobody : ::geteuid());
                EXPECT_FALSE(fs::exists(target + ".tmp"));
            }
            fs::remove(target);
        }
    }
    const std::string fresh = handingDown + "/new.sfc";
    mrv::writeFile(fresh, ramp(10));
    EXPECT_NE(aclOf(fresh).find("u:2000:rw-"), std::string::npos) << aclOf(fresh);
}

TEST_F(FileIo, AGroupThatCouldNotBeKeptGetsNoMoreThroughTheAcl)
{
    // Saved by a user who may not give the file to its owner or group: the file becomes theirs, in their group.
    // The ACL still gives the users and groups it names what it gave them, with the same mask; the new group,
    // which may hold anyone, gets through its own entry only what the old file gave all but the named users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can save as another user";
    if (!aclsWork())
        GTEST_SKIP() << "no ACLs on " << dir;
    fs::permissions(dir, fs::perms::all);
    const struct {
        const char* before;
        const char* after;
    } acls[] = {
        {"u::rw-,u:2000:rw-,g::r--,m::rw-,o::---", "u::rw-,u:2000:rw-,g::---,m::rw-,o::---"},
        {"u::rw-,u:2000:rw-,g::r--,m::rw-,o::r--", "u::rw-,u:2000:rw-,g::r--,m::rw-,o::r--"},
        {"u::rw-,g::r--,g:2000:---,m::r--,o::r--", "u::rw-,g::---,g:2000:---,m::r--,o::r--"},
    };
    for (const auto& acl : acls) {
        SCOPED_TRACE(acl.before);
        const std::string target = path("roots.sfc");
        put(target, ramp(10));
        ASSERT_TRUE(setAcl(target, acl.before));
        EXPECT_EQ(outcomeUnprivileged([&] { mrv::writeFile(target, ramp(20)); }), "ok");
        EXPECT_EQ(get(target), ramp(20));
        struct stat st {};
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNobody);
        EXPECT_EQ(aclOf(target), acl.after);
        fs::remove(target);
    }
}

TEST_F(FileIo, SaveFailsWhereTheAclCantBeKept)
{
    // On a file system that won't set an ACL, or takes one and keeps nothing, a file with an ACL can't be saved
    // with it, and a file without one can't be saved without the ACL its folder hands down. The save fails, says
    // why, and keeps the old file whole, ACL and all.
    if (!aclsWork())
        GTEST_SKIP() << "no ACLs on " << dir;
    struct Case {
        const char* name;
        std::error_code (*setAccessAcl)(int, acl_t);
        const char* acl;         // of the file, or null: none (mode 0640)
        const char* handedDown;  // by its folder, or null: nothing
        const char* reason;
    } cases[] = {
        {"ACL refused", aclNotSet<EOPNOTSUPP>, kNamesAUser, nullptr,
         "the file system won't give the new file the old one's ACL: Operation not supported"},
        {"ACL dropped", aclDropped, kNamesAUser, nullptr,
         "the file system gives the new file a different ACL than the old one had (none instead of "
         "u::rw-,u:2000:r--,g::---,m::r--,o::---)"},
        {"ACL dropped, the folder's kept", aclDropped, kNamesAUser, kHandedDown,
         "the file system gives the new file a different ACL than the old one had (u::rw-,u:2000:rw-,g::r-x,m::r--,"
         "o::--- instead of u::rw-,u:2000:r--,g::---,m::r--,o::---)"},
        {"the folder's ACL can't go", aclNotSet<EPERM>, nullptr, kHandedDown,
         "the file system won't give the new file the old one's ACL: Operation not permitted"},
        {"the folder's ACL stays", aclDropped, nullptr, kHandedDown,
         "the file system gives the new file a different ACL than the old one had (u::rw-,u:2000:rw-,g::r-x,m::r--,"
         "o::--- instead of none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / "in";
        fs::create_directory(folder);
        ASSERT_TRUE(!c.handedDown || setAcl(folder, c.handedDown, ACL_TYPE_DEFAULT));
        const std::string target = (folder / "kept.sfc").string();
        put(target, ramp(40, 1));
        ASSERT_TRUE(setAcl(target, c.acl ? c.acl : kNoAcl));
        const std::string acl = aclOf(target);
        const mode_t mode = modeOf(target);
        std::string result;
        {
            const mrv::ScopedSaveSteps fake({.setAccessAcl = c.setAccessAcl});
            result = outcome([&] { mrv::writeFile(target, ramp(60, 2)); });
        }
        EXPECT_EQ(result, "runtime_error: cannot write " + target + ": " + c.reason);
        EXPECT_EQ(get(target), ramp(40, 1));
        EXPECT_EQ(aclOf(target), acl);
        EXPECT_EQ(octal(modeOf(target)), octal(mode));
        EXPECT_FALSE(fs::exists(target + ".tmp"));
        fs::remove_all(folder);
    }
}

TEST_F(FileIo, NoStepOfASaveGivesAnyoneMoreThanTheOldFile)
{
    // Whoever opens the temporary file keeps what they opened it for, and after the rename that is the saved file.
    // So before and after every step of the save, each of several users tries to open the temporary file, and
    // none may open it for anything the old file did not let them: under the ACL its folder hands down, and with
    // its group's entry narrower than the mask. Where the ACL can't be kept the save fails, and the file it gives
    // up is no more open on the way either. Some file systems give a file the mode of its new ACL before the ACL
    // itself counts, and a file without an ACL until then is judged by that mode alone: its group gets the mask,
    // and the users and groups the ACL names get what `other::` gives. Nobody the old file denies, by its group's
    // entry or by name, may open the file at that moment either.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can try the file as other users";
    if (!aclsWork())
        GTEST_SKIP() << "no ACLs on " << dir;
    constexpr gid_t kTheirGroup = 4321;
    constexpr const char* kNamesUser1000 = "u::rwx,u:1000:rwx,g::r-x,m::rwx,o::r-x";
    const std::vector<Someone> people = {
        {"user 1000", 1000, {1000}},
        {"user 2000", 2000, {2000}},
        {"a member of group 4321", 3000, {kTheirGroup}},
        {"a member of the file's group", 3001, {0}},
        {"anyone else", 5000, {5000}},
    };
    struct Case {
        const char* name;
        const char* handedDown; // by the folder, or null: nothing
        const char* acl;        // of the file, or null: none (mode 0640)
        gid_t group;
        const char* mayOpenOld; // what each of `people` may open the old file for
        std::error_code (*setAccessAcl)(int, acl_t);
        bool saves;
    } cases[] = {
        {"the folder names a user the file lets read only", kNamesUser1000, "u::rw-,u:1000:r--,g::rw-,m::rw-,o::---",
         0, "r- -- -- rw --", aclSet, true},
        {"the group's entry is narrower than the mask", nullptr, "u::rw-,u:2000:rw-,g::r--,m::rw-,o::---",
         kTheirGroup, "-- rw r- -- --", aclSet, true},
        {"the folder hands down an ACL, the file has none", kHandedDown, nullptr, 0, "-- -- -- r- --", aclSet, true},
        {"the ACL dropped, the folder's kept", kHandedDown, kNamesAUser, 0, "-- r- -- -- --", aclDropped, false},
        {"the folder's ACL stays", kHandedDown, nullptr, 0, "-- -- -- r- --", aclDropped, false},
        {"the folder's ACL can't go", kHandedDown, nullptr, 0, "-- -- -- r- --", aclNotSet<EPERM>, false},
        {"mode first: its group may read, the mask lets a user write", nullptr,
         "u::rw-,u:2000:rw-,g::r--,m::rw-,o::---", kTheirGroup, "-- rw r- -- --", aclSetModeFirst, true},
        {"mode first: its group may do nothing, the mask lets a user read", nullptr,
         "u::rw-,u:2000:r--,g::---,m::r--,o::---", kTheirGroup, "-- r- -- -- --", aclSetModeFirst, true},
        {"mode first: a user denied by name, the file readable by all", nullptr,
         "u::rw-,u:1000:---,g::r--,m::r--,o::r--", 0, "-- r- r- r- r-", aclSetModeFirst, true},
        {"mode first: a group denied by name, the file readable by all", nullptr,
         "u::rw-,g::r--,g:4321:---,m::r--,o::r--", 0, "r- r- -- r- r-", aclSetModeFirst, true},
        {"mode first: a user limited by name, the file writable by all", nullptr,
         "u::rw-,u:1000:r--,g::rw-,m::rw-,o::rw-", 0, "r- rw rw rw rw", aclSetModeFirst, true},
        {"mode first: a user denied by name, the folder hands down an ACL", kHandedDown,
         "u::rw-,u:1000:---,g::r--,m::r--,o::r--", 0, "-- r- r- r- r-", aclSetModeFirst, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / "in";
        fs::create_directory(folder);
        ASSERT_TRUE(!c.handedDown || setAcl(folder, c.handedDown, ACL_TYPE_DEFAULT));
        const std::string target = (folder / "watched.sfc").string();
        put(target, ramp(40, 1));
        ASSERT_EQ(::chown(target.c_str(), 0, c.group), 0);
        ASSERT_TRUE(setAcl(target, c.acl ? c.acl : kNoAcl));
        const std::string acl = aclOf(target);

        WatchedSave save{target + ".tmp", people, {}, c.setAccessAcl};
        std::string mayOpenOld;
        for (const Someone& who : people) {
            save.mayOpenOld.push_back(opensFor(who, target));
            mayOpenOld += (mayOpenOld.empty() ? "" : " ") + save.mayOpenOld.back();
        }
        ASSERT_EQ(mayOpenOld, c.mayOpenOld);
        std::string result;
        watched = &save;
        {
            const mrv::ScopedSaveSteps steps(
                {watchedRename, nullptr, nullptr, watchedChown, watchedChmod, watchedAcl});
            result = outcome([&] { mrv::writeFile(target, ramp(60, 2)); });
        }
        watched = nullptr;
        EXPECT_EQ(save.beyond, std::vector<std::string>());
        if (c.saves) {
            EXPECT_EQ(result, "ok");
            EXPECT_EQ(get(target), ramp(60, 2));
        } else {
            EXPECT_EQ(result.rfind("runtime_error: cannot write " + target + ": ", 0), 0u) << result;
            EXPECT_EQ(get(target), ramp(40, 1));
        }
        EXPECT_EQ(aclOf(target), acl);
        for (std::size_t i = 0; i < people.size(); ++i) {
            EXPECT_EQ(opensFor(people[i], target), save.mayOpenOld[i]) << people[i].name;
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(target + ".tmp")));
        fs::remove_all(folder);
    }
}

TEST_F(FileIo, SaveGoesOnWhereTheFileSystemHasNoAcls)
{
    // ramfs keeps no extended attributes, so every ACL call there fails as unsupported: that means no ACL, not a
    // failure. Saving onto a file and to a new name both work, twice in a row, and keep the modes as anywhere.
    const fs::path mount = dir / "ramfs";
    fs::create_directory(mount);
    const std::string old = (mount / "old.sfc").string();
    const std::string fresh = (mount / "new.sfc").string();
    const std::string result = mrv::fixture::inChildProcess(
        [&] {
            ::umask(022);
            put(old, ramp(10));
            fs::permissions(old, static_cast<fs::perms>(0640));
            std::string seen = setAcl(old, kNamesAUser) ? "ACLs kept; " : "";
            for (const unsigned char save : {1, 2})
                for (const std::string& file : {old, fresh})
                    seen += outcome([&] { mrv::writeFile(file, ramp(20, save)); }) + ", ";
            const bool whole = get(old) == ramp(20, 2) && get(fresh) == ramp(20, 2);
            return seen + octal(modeOf(old)) + ", " + octal(modeOf(fresh)) + (whole ? "" : ", content lost");
        },
        [&] { return mountWithoutAcls(mount); });
    if (result == kNoMount)
        GTEST_SKIP() << kNoMount << " (needs root)";
    EXPECT_EQ(result, "ok, ok, ok, ok, 0640, 0644");
}

TEST_F(FileIo, ReadsRegularFilesOnly)
{
    // A FIFO with no writer would keep the open waiting for one, and /dev/zero would be read until memory runs
    // out: both are refused at once. Each read runs in a child with a time and a memory limit, so that this test
    // fails rather than hangs or takes the machine's memory.
    const std::string fifo = path("pipe.nes");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& file : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(outcomeBounded([&] { mrv::readFile(file); }), "runtime_error: cannot open " + file);
    }
}
