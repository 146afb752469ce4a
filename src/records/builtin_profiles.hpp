#pragma once
// The built-in parse profiles.

#include <string_view>

#include "records/profile.hpp"

namespace mercavo {

GridProfile build_generic_profile();
GridProfile build_sicar_profile();
// The "sicar" profile when the key is exactly "sicar", else the generic one.
GridProfile parse_profile_for_program(std::string_view program);

}  // namespace mercavo
