/*
 * Fills buffers with bytes from the kernel's getrandom call, looping because one call may return
 * fewer bytes than asked or be interrupted; the single system instance lives as long as the
 * process.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/linux/process_lifetime.hpp"
#include "platform/random_source.hpp"

namespace mercavo::platform {
namespace {

class SystemRandom final : public RandomSource {
 public:
  std::expected<void, std::string> fill(std::span<std::byte> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
      if (n < 0) {
        // An interrupted call is retried; any other error ends the fill.
        if (errno == EINTR) continue;
        return std::unexpected(
            fmt::format("No se pudieron obtener bytes aleatorios: {}", std::strerror(errno)));
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }
};

}  // namespace

RandomSource& system_random() {
  static ProcessLifetime<SystemRandom> random;
  return random.get();
}

}  // namespace mercavo::platform
