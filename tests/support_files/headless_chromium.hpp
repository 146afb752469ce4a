#pragma once
// Headless Chromium started by a test as a child (DECISIONS D18): a fresh profile folder, which
// is also its HOME, no first run, no background networking; its own process group, ended by its
// id when the object goes (SIGTERM, then SIGKILL for whatever is left in the group).

#include <sys/types.h>
#include <string>
#include <vector>

#include "support_files/temp_folder.hpp"

namespace mercavo::testing {

inline constexpr const char* kChromiumPath = "/usr/bin/chromium";

bool chromium_available();

class HeadlessChromium {
 public:
  // Opens `url`; `extra` arguments go before it.
  explicit HeadlessChromium(const std::string& url, std::vector<std::string> extra = {});
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  bool started() const { return pid_ > 0; }

 private:
  TempFolder profile_;
  pid_t pid_ = -1;
};

}  // namespace mercavo::testing
