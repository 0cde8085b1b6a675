#include "core/file_io.h"

#include "platform/move_file.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace mrv {

namespace fs = std::filesystem;

namespace {

// Paths are byte strings here, so the UTF-8 text is the native path as it is.
fs::path nativePath(const std::string& utf8) { return fs::path(utf8); }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void throwWriteFailed(const std::string& path)
{
    throw std::runtime_error("write failed (disk full?): " + path);
}

} // namespace

Bytes readFile(const std::string& path)
{
    const fs::path native = nativePath(path);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(native.c_str(), "rb"));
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
    out.shrink_to_fit();
    return out;
}

void writeFile(const std::string& path, const Bytes& data)
{
    const bool direct = path.compare(0, 5, "/dev/") == 0;
    const fs::path target = nativePath(path);
    const fs::path temp = direct ? fs::path() : nativePath(path + ".tmp");
    const fs::path& written = direct ? target : temp;

    std::FILE* file = std::fopen(written.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path);

    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size();
    ok = std::fflush(file) == 0 && ok;
    ok = ok && !std::ferror(file);
    // Sync before the move: otherwise a power cut right after the rename can leave an empty target, with both
    // the old and the new content lost. Devices written directly need no such care (and often refuse it).
    if (ok && !direct)
        ok = flushToDisk(file);
    if (!ok) {
        std::fclose(file);
        if (!direct)
            fs::remove(temp); // throws its own filesystem_error if even that fails
        throwWriteFailed(path);
    }
    if (std::fclose(file) != 0) {
        if (!direct)
            fs::remove(temp);
        throwWriteFailed(path);
    }
    if (direct)
        return;

    if (!moveFileReplacing(temp, target))
        return;
    std::error_code ignored;
    fs::remove(target, ignored);
    std::error_code ec = moveFileReplacing(temp, target);
    if (ec) {
        const std::string reason = std::error_code(ec.value(), std::system_category()).message();
        throw std::runtime_error("cannot replace " + path + ": " + reason);
    }
}

} // namespace mrv
