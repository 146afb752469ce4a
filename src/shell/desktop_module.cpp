// The desktop program as the program opens it from its library, only when it shows its window.
#include <string>
#include <vector>

#include "shell/windowed_start.hpp"

extern "C" __attribute__((visibility("default"))) int mercavo_run_desktop(
    const std::vector<std::string>* args) {
  return mercavo::run_windowed_app(*args);
}
