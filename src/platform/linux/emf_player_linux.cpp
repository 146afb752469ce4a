// EMF playback in the mercavo-emf-render helper, run through the child runner: the EMF goes to
// its standard input, the pixels come back on its standard output. The helper limits its own
// memory and processor time; the runner limits the wall time and kills the helper by its pid
// when it runs over.

#include <fmt/core.h>

#include <filesystem>

#include "platform/emf_player.hpp"
#include "platform/linux/process_lifetime.hpp"

namespace mercavo::platform {
namespace {

constexpr std::string_view kFailed = "PlayEnhMetaFile falló";

std::filesystem::path helper_path() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = self.parent_path() / "mercavo-emf-render";
    if (std::filesystem::exists(beside, ec)) return beside;
  }
#ifdef MERCAVO_EMF_RENDER_PATH
  return MERCAVO_EMF_RENDER_PATH;
#else
  return "mercavo-emf-render";
#endif
}

class ChildPlayer final : public EmfPlayer {
 public:
  explicit ChildPlayer(EmfPlayerOptions options) : options_(std::move(options)) {
    if (options_.helper.empty()) options_.helper = helper_path().string();
  }

  std::expected<std::vector<std::uint8_t>, std::string> play(std::string_view emf,
                                                             std::uint32_t width,
                                                             std::uint32_t height) override {
    const std::size_t expected = std::size_t{width} * height * 4;
    ChildRequest request;
    request.program = options_.helper;
    request.args = {std::to_string(width), std::to_string(height),
                    std::to_string(options_.memory_limit_mib)};
    request.input = std::string(emf);
    request.time_limit = options_.time_limit;
    request.output_limit = expected + 1;  // one byte more tells a helper that wrote too much
    ChildProcesses& children = options_.children ? *options_.children : system_child_processes();
    auto result = children.run(request);
    if (!result) {
      if (result.error() == child_time_out_text(request.program, request.time_limit)) {
        return std::unexpected(
            fmt::format("{}: tardó más de {} s", kFailed, options_.time_limit.count()));
      }
      return std::unexpected(fmt::format("{}: {}", kFailed, result.error()));
    }
    if (result->exit_code != 0 || result->out.size() != expected) {
      return std::unexpected(std::string(kFailed));
    }
    return std::vector<std::uint8_t>(result->out.begin(), result->out.end());
  }

 private:
  EmfPlayerOptions options_;
};

}  // namespace

EmfPlayer& system_emf_player() {
  static ProcessLifetime<ChildPlayer> player(EmfPlayerOptions{});
  return player.get();
}

std::unique_ptr<EmfPlayer> make_emf_player(EmfPlayerOptions options) {
  return std::make_unique<ChildPlayer>(std::move(options));
}

}  // namespace mercavo::platform
