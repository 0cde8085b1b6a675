#include "platform/module_path.h"

#include <climits>
#include <vector>

#include <unistd.h>

namespace mrv {

std::string modulePath()
{
    // The kernel doesn't tell the link target's length up front; grow the buffer until the answer fits,
    // so a long install path is never silently cut (as a fixed Windows buffer would cut it).
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace mrv
