#pragma once
// Where the running program lives: our stand-in for GetModuleFileNameW on the running module.

#include <string>

namespace mrv {

// The executable's full path as UTF-8 text, or an empty string when the system won't say.
std::string modulePath();

} // namespace mrv
