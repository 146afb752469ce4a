#pragma once
// Who the program runs as, and where its privileged helpers are.

#include <filesystem>
#include <string_view>

namespace mercavo::platform {

// True when the process already has administrator rights (effective user root on Linux), so
// system changes need no elevation prompt.
bool process_is_privileged();

// The path of a helper program that ships beside the running executable (`name` in the same
// folder); the bare name when the executable's own path cannot be had.
std::filesystem::path helper_beside_program(std::string_view name);

}  // namespace mercavo::platform
