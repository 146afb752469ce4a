#pragma once
// Device addresses may carry a login ("ipp://user:password@host/..."); nothing the program
// shows, logs or reports may carry it.

#include <string>
#include <string_view>

namespace mercavo {

// The text with the "user[:password]@" part of every "scheme://" address in it removed
// (the authority ends at the first "/", "?", "#" or white space).
std::string strip_uri_credentials(std::string_view text);

}  // namespace mercavo
