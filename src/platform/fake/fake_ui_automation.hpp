#pragma once
// An element tree scripted by the test, with failures per setup step and per element.

#include <mutex>
#include <vector>

#include "platform/ui_automation.hpp"

namespace mercavo::platform {

struct FakeUiaElement {
  bool available = true;            // false: the element cannot be had
  std::optional<std::string> name;  // none: reading the name fails
  std::optional<UiaRect> bounds;    // none: reading the rectangle fails
};

class FakeUiAutomation final : public UiAutomation {
 public:
  void set_elements(std::vector<FakeUiaElement> elements) {
    std::lock_guard lock(mutex_);
    elements_ = std::move(elements);
  }
  // A setup failure: every later call fails with this text until cleared.
  void fail_setup(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    setup_error_ = std::move(error);
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::expected<std::unique_ptr<UiaElements>, std::string> descendants(WindowHandle) override {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (setup_error_) return std::unexpected(*setup_error_);
    return std::make_unique<List>(elements_);
  }

 private:
  class List final : public UiaElements {
   public:
    explicit List(std::vector<FakeUiaElement> elements) : elements_(std::move(elements)) {}
    std::size_t length() override { return elements_.size(); }
    bool has_element(std::size_t i) override {
      return i < elements_.size() && elements_[i].available;
    }
    std::optional<std::string> name(std::size_t i) override { return elements_.at(i).name; }
    std::optional<UiaRect> bounds(std::size_t i) override { return elements_.at(i).bounds; }

   private:
    std::vector<FakeUiaElement> elements_;
  };

  mutable std::mutex mutex_;
  std::vector<FakeUiaElement> elements_;
  std::optional<std::string> setup_error_;
  int calls_ = 0;
};

}  // namespace mercavo::platform
