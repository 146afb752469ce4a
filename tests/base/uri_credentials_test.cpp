// Logins removed from device addresses inside any text.

#include <string>
#include <vector>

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
      // Passwords holding what ends a URI's authority elsewhere.
      {"smb://user:p#ss@srv/q", "smb://srv/q"},
      {"ipp://u:p?x@h/printers/a", "ipp://h/printers/a"},
      {"socket://admin:a/b@10.0.0.5:9100", "socket://10.0.0.5:9100"},
      {"smb://user:p@ss@srv/q", "smb://srv/q"},
      {"smb://user:a/b#c?d@e@srv/q", "smb://srv/q"},
      {"ipp://u:p?x@h/printers/a ya no responde", "ipp://h/printers/a ya no responde"},
      {"'socket://admin:a/b@10.0.0.5:9100'", "'socket://10.0.0.5:9100'"},
      // A user without a password, a port, an IPv6 literal: the rest is the device's own.
      {"ipp://caja@h:631/printers/a?id=1@2", "ipp://h:631/printers/a?id=1@2"},
      {"ipp://h:631/printers/a", "ipp://h:631/printers/a"},
      {"ipp://[fe80::1%25eth0]:631/ipp/print", "ipp://[fe80::1%25eth0]:631/ipp/print"},
      {"ipp://u:p@[fe80::1]:631/ipp", "ipp://[fe80::1]:631/ipp"},
      {"dnssd://Caja%20HP._ipp._tcp.local/?uuid=1", "dnssd://Caja%20HP._ipp._tcp.local/?uuid=1"},
      // Users holding what ends a URI's authority elsewhere, with and without a password, as
      // written and percent-encoded.
      {"ipp://ca#ja@h/q", "ipp://h/q"},
      {"ipp://ca?ja@h/q", "ipp://h/q"},
      {"ipp://c#a?ja@h/q", "ipp://h/q"},
      {"ipp://c?a#ja@h:631/q", "ipp://h:631/q"},
      {"ipp://ca#ja:p@h/q", "ipp://h/q"},
      {"ipp://ca?ja:p@h/q", "ipp://h/q"},
      {"ipp://c#a?ja:p#w?d@h/q", "ipp://h/q"},
      {"ipp://ca#ja@h", "ipp://h"},
      {"socket://ca?ja@10.0.0.9:9100", "socket://10.0.0.9:9100"},
      {"ipp://ca#ja@h/q?id=1@2", "ipp://h/q?id=1@2"},
      {"ipp://ca%23ja@h/q", "ipp://h/q"},
      {"ipp://ca%3Fja@h/q", "ipp://h/q"},
      {"ipp://ca%23ja:p%3Fw@h/q", "ipp://h/q"},
      {"ipp://ca%23ja%3F:p%40w@h/q", "ipp://h/q"},
      {"falló ipp://ca#ja@h/q y ipp://ca?ja:p@h2/r", "falló ipp://h/q y ipp://h2/r"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_uri_credentials(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mercavo
