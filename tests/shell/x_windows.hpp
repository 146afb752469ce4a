#pragma once
// What a desktop sees of the program's windows on the tests' X server, and what its user does
// to them: the close button (WM_DELETE_WINDOW) and minimising.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop.hpp"

namespace mercavo::test {

class XWindows {
 public:
  explicit XWindows(std::string display);
  ~XWindows();

  // The top-level window titled exactly `title` that belongs to process `pid`, or none.
  std::optional<platform::WindowHandle> find(const std::string& title, std::uint32_t pid);
  bool visible(platform::WindowHandle window);
  bool minimized(platform::WindowHandle window);
  // The window's size as the X server has it.
  std::optional<std::pair<int, int>> size(platform::WindowHandle window);
  // The window's minimum size as its WM_NORMAL_HINTS ask.
  std::optional<std::pair<int, int>> min_size(platform::WindowHandle window);
  // The window's position.
  std::optional<std::pair<int, int>> position(platform::WindowHandle window);

  // What the window manager sends when the user presses the close button.
  void request_close(platform::WindowHandle window);
  // What a client sends to minimise a window.
  void minimise(platform::WindowHandle window);

 private:
  std::unique_ptr<platform::Desktop> desktop_;
  struct Connection;
  std::unique_ptr<Connection> x_;
};

}  // namespace mercavo::test
