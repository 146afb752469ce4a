#pragma once
// An EMF player that answers from a script and logs what it was given.

#include <deque>
#include <mutex>
#include <variant>

#include "platform/emf_player.hpp"

namespace mercavo::platform {

class FakeEmfPlayer final : public EmfPlayer {
 public:
  struct Call {
    std::string emf;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  // The next answer: an error text, or none for a white page with a black square at the top
  // left (20 × 20 pixels).
  void push_error(std::string error) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(error));
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::expected<std::vector<std::uint8_t>, std::string> play(std::string_view emf,
                                                             std::uint32_t width,
                                                             std::uint32_t height) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::string(emf), width, height});
    if (!script_.empty()) {
      auto error = std::move(script_.front());
      script_.pop_front();
      return std::unexpected(std::move(error));
    }
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 255);
    for (std::uint32_t y = 0; y < std::min<std::uint32_t>(20, height); ++y) {
      for (std::uint32_t x = 0; x < std::min<std::uint32_t>(20, width); ++x) {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 0;
      }
    }
    return pixels;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> script_;
  std::vector<Call> calls_;
};

}  // namespace mercavo::platform
