#include <libintl.h>

#include <clocale>

#include "platform/message_language.hpp"

namespace mercavo::platform {

void use_environment_message_language() {
  if (std::setlocale(LC_MESSAGES, "") == nullptr) return;
  // The C library's messages: UTF-8 whatever the character-type locale (which stays "C").
  bind_textdomain_codeset("libc", "UTF-8");
}

}  // namespace mercavo::platform
