#pragma once
// Names of the files written into the captures folder: "captura-{}-{}.png" and the like, with a
// program key and a local time stamp.

#include <string>
#include <string_view>

#include "platform/clock.hpp"

namespace mercavo {

// Outside text made safe for a file name: ASCII letters, digits, ".", "_" and "-" stay; every
// other character (one code point, or one ill-formed byte run) becomes "_". So a program key
// such as "title:../Caja 1" cannot leave the folder or name a device.
std::string file_name_text(std::string_view text);

// A local time as "%Y%m%d-%H%M%S", every part zero-padded.
std::string file_stamp(const platform::LocalTime& time);

}  // namespace mercavo
