// mercavo-firewall abrir: opens the tablet's ports in the firewall, run as root (through pkexec
// by a program that is not), reads them back and leaves the record under /run that tells an
// ordinary user's status they are open. It takes no other input: the rules and the record's
// place are fixed, and the tools run by their full paths. Exits 0 when the ports are open and
// recorded; otherwise prints the Spanish reason on its standard output and exits 1 (2 for a
// wrong command line), never with the codes pkexec keeps for a refused authorisation.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "lan/firewall.hpp"
#include "platform/message_language.hpp"

int main(int argc, char** argv) {
  mercavo::platform::use_environment_message_language();
  if (argc != 2 || std::string_view(argv[1]) != "abrir") {
    std::fputs("uso: mercavo-firewall abrir\n", stderr);
    return 2;
  }
  mercavo::FirewallOptions options;
  options.elevate = false;
  const auto opened = mercavo::open_firewall_ports_and_record(options);
  if (opened) return 0;
  std::fputs(opened.error().c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 1;
}
