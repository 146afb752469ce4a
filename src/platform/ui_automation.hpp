#pragma once
// The accessibility element tree of a window, as an automation service exposes it: every
// descendant element with its name and bounding rectangle. No Linux counterpart is wired in
// yet: the system service answers that it is not available, and tests use FakeUiAutomation.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop.hpp"

namespace mercavo::platform {

// A bounding rectangle as the service reports it (screen pixels, edges not sizes).
struct UiaRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// The descendants found for one window. Each call may fail on its own element.
class UiaElements {
 public:
  virtual ~UiaElements() = default;
  virtual std::size_t length() = 0;
  // False when the element at `index` cannot be had.
  virtual bool has_element(std::size_t index) = 0;
  // The element's current name; none when the service could not tell it.
  virtual std::optional<std::string> name(std::size_t index) = 0;
  // The element's bounding rectangle; none when the service could not tell it.
  virtual std::optional<UiaRect> bounds(std::size_t index) = 0;
};

class UiAutomation {
 public:
  virtual ~UiAutomation() = default;
  // Every descendant element of the window, or the error text of the first setup step that
  // failed (creating the service, the window's element, the condition, the search or its count).
  // May be called from any thread; each call is independent.
  virtual std::expected<std::unique_ptr<UiaElements>, std::string> descendants(
      WindowHandle window) = 0;
};

// The system's automation service.
UiAutomation& system_ui_automation();

}  // namespace mercavo::platform
