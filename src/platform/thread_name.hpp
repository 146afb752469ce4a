#pragma once
// Names of threads as the system's tools (debuggers, process viewers) show them.

#include <string>
#include <string_view>

namespace mercavo::platform {

// Names the calling thread. Names longer than the system allows (15 bytes on Linux) are cut.
// Failure is ignored: a name is an aid, not a need.
void set_current_thread_name(std::string_view name);

// The calling thread's name, or "" when the system cannot tell.
std::string current_thread_name();

}  // namespace mercavo::platform
