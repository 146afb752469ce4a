#pragma once
// The pairing with a tablet as kept in link.json: the token and the LAN secret only ever in
// their protected stored form ("dpapi:" + hex).

#include <optional>
#include <string>

namespace mercavo {

struct StoredLink {
  std::string token;  // stored form
  std::string org;
  std::string store;
  std::string register_name;  // JSON member "register"
  std::string device;
  std::string linked_at;                  // RFC 3339 local time with its offset
  std::optional<std::string> lan_secret;  // stored form; absent until the backend gave one
};

}  // namespace mercavo
