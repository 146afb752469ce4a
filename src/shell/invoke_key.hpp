#pragma once
// The command channel's key: made once per start of the desktop program and known only to the
// script that the shell puts into its own page, which sends it with every call.

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "platform/random_source.hpp"

namespace mercavo {

inline constexpr std::size_t kInvokeKeyBytes = 16;
inline constexpr std::size_t kInvokeKeyLength = 20;

// Z85 (ZeroMQ RFC 32): every 4 bytes, read as a big-endian number, become 5 characters of the
// Z85 alphabet, the most significant digit first. `bytes` must hold a multiple of 4.
std::string z85_encode(std::span<const std::byte> bytes);

// 16 bytes from the random source in Z85: 20 characters. The source's error when it has no
// bytes to give: a key must never be guessable, so nothing stands in for them.
std::expected<std::string, std::string> make_invoke_key(
    platform::RandomSource& random = platform::system_random());

}  // namespace mercavo
