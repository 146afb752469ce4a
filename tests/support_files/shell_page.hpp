#pragma once
// The program's page as its user works it, through the test build's script reader: buttons and
// fields found by their role and visible name, texts waited for until they show on screen.

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "support_files/xvfb.hpp"

namespace mercavo::test {

class ShellPage {
 public:
  // `probe` is the program's test build, past its "ready" line.
  explicit ShellPage(ChildProcess& probe) : probe_(probe) {}

  // Runs `body` (an async function body, one line) with the helpers below in scope: the
  // answer line, "ok <JSON>" or "error <message>", or "" when none comes.
  std::string run(const std::string& body,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The value of an "ok" answer of `body`; null otherwise.
  nlohmann::json value(const std::string& body);

  // Everything the page shows as text, once the program's own page is loaded ("" before).
  std::string text();
  // Until the page shows `text` somewhere; false after `limit`.
  bool wait_text(const std::string& text,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Until a heading named `name` is shown (its own text, whatever case the theme draws it in).
  bool wait_heading(const std::string& name,
                    std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Presses the enabled button named `name` (exactly, or by the start of its name when
  // `prefix`), waiting up to `limit` for it to be there and enabled.
  bool click(const std::string& name, bool prefix = false,
             std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Whether a button of that exact name is shown, and whether it can be pressed.
  struct ButtonState {
    bool shown = false;
    bool enabled = false;
  };
  ButtonState button(const std::string& name);
  // Types `value` into the field labelled `label`, as a keyboard would change it.
  bool fill(const std::string& label, const std::string& value);

 private:
  ChildProcess& probe_;
};

}  // namespace mercavo::test
