#pragma once
// The ticket probe: a watch of its own on the printer until one job arrives (at most 60 s), the
// job returned with copies of its data saved in the captures folder for support.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"
#include "records/spool_job.hpp"
#include "spool/print_capture.hpp"

namespace mercavo {

inline constexpr int kProbeSeconds = 60;

// The first job captured, its `saved` listing the copies written in order (.spl, then each
// page's .emf and .png, or the bit image's .png), or the watch's error, or the text that no job
// came in 60 s. The captures folder is created when missing; a copy that cannot be written is
// left out of `saved`.
std::expected<SpoolJob, std::string> ticket_probe_body(const PrintCapture& capture,
                                                       platform::FileSystem& files,
                                                       const std::filesystem::path& captures_dir,
                                                       std::string_view printer, bool generic);

}  // namespace mercavo
