#include "support/version.hpp"

namespace mercavo {
std::string_view program_version() { return MERCAVO_VERSION; }
}  // namespace mercavo
