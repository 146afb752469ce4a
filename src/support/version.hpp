#pragma once
#include <string_view>

namespace mercavo {
// The program's version text, as sent to the backend and shown to users.
std::string_view program_version();
}  // namespace mercavo
