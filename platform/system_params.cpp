#include "platform/system_params.h"

namespace mrv {

bool readClientAreaAnimation(bool& on)
{
    // Linux desktops keep no such switch in a place every session can read, so animations count as on.
    on = true;
    return true;
}

} // namespace mrv
