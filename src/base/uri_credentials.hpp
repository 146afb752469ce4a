#pragma once
// Device addresses may carry a login ("ipp://user:password@host/..."); nothing the program
// shows, logs or reports may carry it.

#include <string>
#include <string_view>

namespace mercavo {

// The text with the "user[:password]@" part of every "scheme://" address in it removed. An
// address ends at white space, a quote or an angle bracket. Its login is what comes before the
// last "@" of its authority, which runs to the first "/" as CUPS reads a device address (so "?"
// and "#" may stand in a password); a colon in the authority that starts no port ("user:a/b@h")
// starts a password, which then runs to the address's last "@".
std::string strip_uri_credentials(std::string_view text);

}  // namespace mercavo
