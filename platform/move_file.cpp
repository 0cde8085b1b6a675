#include "platform/move_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace mrv {

namespace {

std::error_code syncPath(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {errno, std::system_category()};
    std::error_code ec;
    if (::fsync(fd) != 0)
        ec.assign(errno, std::system_category());
    ::close(fd);
    return ec;
}

} // namespace

std::error_code moveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec.value() != EXDEV)
        return ec;

    // Different file systems: copy, make the copy durable, then drop the source.
    ec.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return ec;
    ec = syncPath(to);
    if (ec)
        return ec;
    std::filesystem::remove(from, ec);
    return ec;
}

bool flushToDisk(std::FILE* file)
{
    return ::fsync(::fileno(file)) == 0;
}

} // namespace mrv
