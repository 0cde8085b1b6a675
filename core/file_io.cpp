#include "core/file_io.h"

#include "platform/move_file.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace mrv {

namespace fs = std::filesystem;

namespace {

// Paths are byte strings here, so the UTF-8 text is the native path as it is.
fs::path nativePath(const std::string& utf8) { return fs::path(utf8); }

// The one owner of an open C stream: closed on every way out. A writer that must see the close fail takes the
// stream back with release() and closes it itself.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// "0644", or "0640 for group 100" when the group is not the one the other side has.
std::string accessText(const FileAccess& access, bool withGroup)
{
    char mode[16];
    std::snprintf(mode, sizeof mode, "0%03o", static_cast<unsigned>(access.mode));
    return withGroup ? mode + std::string(" for group ") + std::to_string(access.group) : std::string(mode);
}

// An ACL as a failure shows it.
std::string aclOrNone(const std::string& acl) { return acl.empty() ? "none" : acl; }

} // namespace

Bytes readFile(const std::string& path)
try {
    const fs::path native = nativePath(path);
    OwnedFile file(openRegularFile(native));
    if (!file)
        throw std::runtime_error("cannot open " + path);

    // The size is only a hint (it may be 0 for special files, or change while we read): read until end of file.
    std::error_code ignored;
    std::uintmax_t hint = fs::file_size(native, ignored);
    if (ignored || hint > (std::uintmax_t(1) << 40))
        hint = 0;
    Bytes out(static_cast<std::size_t>(hint) + 1);
    std::size_t used = 0;
    while (true) {
        if (used == out.size())
            out.resize(out.size() < 65536 ? 65536 : out.size() * 2);
        std::size_t n = std::fread(out.data() + used, 1, out.size() - used, file.get());
        used += n;
        if (n == 0 || used < out.size()) {
            if (std::ferror(file.get()))
                throw std::runtime_error("read failed: " + path);
            if (std::feof(file.get()))
                break;
        }
    }
    out.resize(used);
    // A right size hint left one spare byte; copying the whole file again to drop it would cost more than it saves.
    if (used != hint)
        out.shrink_to_fit();
    return out;
} catch (const std::bad_alloc&) {
    throw std::runtime_error("not enough memory to read " + path);
}

void writeFile(const std::string& path, const Bytes& data)
{
    const bool direct = path.compare(0, 5, "/dev/") == 0;
    const fs::path target = nativePath(path);
    const fs::path temp = direct ? fs::path() : nativePath(path + ".tmp");

    // New data only ever goes into a file made here and now. A leftover "<path>.tmp" may be a link to
    // something worth keeping (even to the target itself): its name goes, never what it points to, and the
    // temporary file is then created exclusively, which also refuses to follow a link that appears in between.
    // A directory of that name is left alone; the exclusive create then fails.
    if (!direct) {
        std::error_code ec;
        const fs::file_status leftover = fs::symlink_status(temp, ec);
        if (!ec && fs::exists(leftover) && !fs::is_directory(leftover))
            fs::remove(temp, ec);
    }
    // It replaces the target with the target's permissions and owner: a save must not make a private file
    // readable by others or take an executable's bits away.
    const NewFile created = direct ? NewFile{.file = std::fopen(target.c_str(), "wb")} : createFileLike(temp, target);
    OwnedFile file(created.file);
    if (created.tooOpen) {
        const bool groups = created.made.group != created.like.group;
        throw std::runtime_error("cannot write " + path +
                                 ": the file system gives the new file wider permissions than the old one had (" +
                                 accessText(created.made, groups) + " instead of " +
                                 accessText(created.like, groups) + ")");
    }
    if (created.aclNotKept) {
        const std::string reason =
            created.aclError
                ? "the file system won't give the new file the old one's ACL: " +
                      std::system_category().message(created.aclError.value())
                : "the file system gives the new file a different ACL than the old one had (" +
                      aclOrNone(created.made.acl) + " instead of " + aclOrNone(created.like.acl) + ")";
        throw std::runtime_error("cannot write " + path + ": " + reason);
    }
    if (!file)
        throw std::runtime_error("cannot write " + path);

    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    ok = std::fflush(file.get()) == 0 && ok;
    ok = ok && !std::ferror(file.get());
    // Sync before the move: otherwise a power cut right after the rename can leave an empty target, with both
    // the old and the new content lost. Devices written directly need no such care (and often refuse it).
    if (ok && !direct)
        ok = flushToDisk(file.get());
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok) {
        if (!direct)
            fs::remove(temp); // throws its own filesystem_error if even that fails
        throw std::runtime_error("write failed (disk full?): " + path);
    }
    if (direct)
        return;

    // The rename replaces a file (or a link, not what it points to) in one step. Whatever it can't replace,
    // such as a folder of that name, stays as it is: the target is never deleted to make room.
    const MoveResult moved = moveFileReplacing(temp, target);
    if (!moved.error)
        return;
    std::string message = "cannot replace " + path + ": " + std::system_category().message(moved.error.value());
    // A copy that failed part way may have overwritten some of the target: the temporary file then holds the
    // only complete copy of the new data, and stays.
    std::error_code ec;
    if (moved.copying || (!fs::remove(temp, ec) && ec))
        message += " (the new data is in " + path + ".tmp)";
    throw std::runtime_error(message);
}

} // namespace mrv
