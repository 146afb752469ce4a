#pragma once
// Reading a whole file with open/read, for the Linux implementations: every failure is a value
// (the errno), never an exception, so a file that vanishes or turns out to be a folder between
// the calls cannot end the process.

#include <cstddef>
#include <expected>
#include <limits>
#include <string>

namespace mercavo::platform::linux_detail {

inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();

// The file's bytes, or the errno of the failing call. A file longer than `limit` bytes fails
// with EFBIG after reading at most limit + 1 bytes.
std::expected<std::string, int> read_whole_file(const char* path, std::size_t limit = kNoSizeLimit);

}  // namespace mercavo::platform::linux_detail
