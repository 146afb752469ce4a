#pragma once
// A turn that only one holder has at a time: the second asker is told at once instead of
// waiting. Copies share the one turn.

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace mercavo {

class OneAtATime {
 public:
  // Holds the turn until it goes (moved-from turns hold nothing).
  class Turn {
   public:
    Turn(Turn&& other) noexcept : taken_(std::move(other.taken_)) {}
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() {
      if (taken_) taken_->store(false);
    }

   private:
    friend class OneAtATime;
    explicit Turn(std::shared_ptr<std::atomic<bool>> taken) : taken_(std::move(taken)) {}
    std::shared_ptr<std::atomic<bool>> taken_;
  };

  // The turn, or none while another holds it. Any thread may ask.
  std::optional<Turn> try_take() {
    if (taken_->exchange(true)) return std::nullopt;
    return Turn(taken_);
  }

 private:
  std::shared_ptr<std::atomic<bool>> taken_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace mercavo
