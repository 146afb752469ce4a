// Logins removed from device addresses inside any text.

#include <gtest/gtest.h>

#include "base/uri_credentials.hpp"

namespace mercavo {
namespace {

TEST(UriCredentials, EveryAddressLosesItsLogin) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases{
      {"socket://cajero:secreto@10.0.0.9:9100", "socket://10.0.0.9:9100"},
      {"ipp://admin@impresora.local/ipp/print", "ipp://impresora.local/ipp/print"},
      {"smb://dom;user:p%40ss@srv/Caja?x=1", "smb://srv/Caja?x=1"},
      {"usb://EPSON/TM-T20?serial=1@2", "usb://EPSON/TM-T20?serial=1@2"},  // @ after the path
      {"No se pudo con lpd://a:b@h/q ni ipp://c:d@h2/r.",
       "No se pudo con lpd://h/q ni ipp://h2/r."},
      {"socket://127.0.0.1:9100", "socket://127.0.0.1:9100"},
      {"sin dirección", "sin dirección"},
      {"ipp://u:p@", "ipp://"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_uri_credentials(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mercavo
