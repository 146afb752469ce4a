#pragma once
// Where the Java Access Bridge library is looked for.

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/environment.hpp"
#include "platform/java_bridge.hpp"

namespace mercavo {

// The libraries a load tries, in order: `requested` when set; "WindowsAccessBridge-64.dll" in
// the "System32" folder of the Windows folder (the environment's `SystemRoot`, or the system's
// default when that is unset, empty or not valid UTF-8); the bare file name, left to the
// system's library search.
std::vector<std::filesystem::path> bridge_library_candidates(
    const std::optional<std::filesystem::path>& requested, platform::Environment& environment,
    platform::JavaBridgeLoader& loader);

// True when the executable's file name is that of a Java runtime launcher: "java" or "javaw",
// with or without ".exe", in any letter case.
bool is_java_runtime_executable(const std::filesystem::path& executable);

// The bridge copy that ships with the Java runtime running the POS window: the file
// "WindowsAccessBridge-64.dll" beside `owner_executable`, the executable of the process that
// owns the window. None unless that executable is a Java runtime (a window of any other
// program must not choose which library this program loads), has a folder, and the file
// exists there.
std::optional<std::filesystem::path> owner_bridge_library(
    const std::filesystem::path& owner_executable, platform::JavaBridgeLoader& loader);

}  // namespace mercavo
