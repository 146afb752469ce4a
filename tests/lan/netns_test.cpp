// The network monitor and the firewall rules on real interfaces and a real nftables, inside a
// network namespace each test makes for itself: the test program runs itself again under
// `unshare -n`, with a veth pair holding private addresses, and the namespace goes with it.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "lan/firewall.hpp"
#include "lan/network_monitor.hpp"
#include "lan/tablet_protocol.hpp"
#include "platform/child_process.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "support_files/lan_listener_rig.hpp"
#include "support_files/lan_raw_client.hpp"
#include "support_files/own_namespaces.hpp"

namespace mercavo {
namespace {

platform::ChildRequest command(std::string program, std::vector<std::string> args,
                               std::optional<std::string> input = std::nullopt) {
  platform::ChildRequest r;
  r.program = std::move(program);
  r.args = std::move(args);
  r.input = std::move(input);
  r.time_limit = std::chrono::seconds(30);
  return r;
}

// Runs the current test again in a network namespace of its own after `setup`.
bool in_own_network(const std::string& setup) {
  return test::in_own_namespaces("-n", "ip link set lo up; " + setup);
}

// A list of the computer's addresses with the real clock and a lane of its own.
std::vector<std::string> local_addresses(platform::Environment& environment) {
  CallLane lookups;
  return list_local_addresses(platform::system_network(), environment, platform::system_clock(),
                              lookups, kNameLookupLimit);
}

std::uint64_t received_packets(const std::string& device) {
  std::ifstream in("/sys/class/net/" + device + "/statistics/rx_packets");
  std::uint64_t n = 0;
  in >> n;
  return n;
}

const char* kVethPair =
    "ip link add veth0 type veth peer name veth1; "
    "ip addr add 10.77.0.1/24 dev veth0; ip addr add 192.168.50.2/24 dev veth0; "
    "ip addr add 203.0.113.5/24 dev veth1; ip addr add 169.254.9.9/16 dev veth1; "
    "ip link set veth0 up; ip link set veth1 up";

TEST(NetworkNamespace, InterfaceAddressesWithoutARoute) {
  if (!in_own_network(kVethPair)) return;
  platform::FakeEnvironment environment;
  environment.set_host_name(std::nullopt);  // no name to resolve
  auto addresses = local_addresses(environment);
  EXPECT_EQ(addresses, (std::vector<std::string>{"10.77.0.1", "192.168.50.2"}));
}

TEST(NetworkNamespace, OutboundProbeChoosesTheRoutedAddressAndSendsNothing) {
  if (!in_own_network(std::string(kVethPair) +
                      "; ip route add default via 192.168.50.1 dev veth0 src 192.168.50.2")) {
    return;
  }
  std::uint64_t before = received_packets("veth1");
  auto outbound = platform::system_network().outbound_address(kProbeDestination, 53);
  EXPECT_EQ(outbound, "192.168.50.2");
  platform::FakeEnvironment environment;
  environment.set_host_name(std::nullopt);
  EXPECT_EQ(local_addresses(environment), (std::vector<std::string>{"192.168.50.2", "10.77.0.1"}));
  EXPECT_EQ(received_packets("veth1"), before);  // the UDP connect put nothing on the wire
}

// The computer's name goes to a name server that takes the question and never answers (the
// system's resolver would wait minutes): the list comes back at the lookup's limit without it,
// and asking again while the first lookup hangs starts no second one.
TEST(NetworkNamespace, ANameServerThatNeverAnswersCostsTheLookupLimit) {
  if (!test::in_own_namespaces(
          "-n -m",
          "ip link set lo up; f=$(mktemp); "
          "printf 'nameserver 127.0.0.1\\noptions timeout:30 attempts:5\\n' > \"$f\"; "
          "mount --bind \"$f\" /etc/resolv.conf; rm -f \"$f\"")) {
    return;
  }
  const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);

  platform::FakeEnvironment environment;
  environment.set("COMPUTERNAME", "caja-sin-respuesta");
  platform::VirtualClock clock;
  CallLane lookups;
  for (int round = 0; round < 2; ++round) {
    std::optional<std::vector<std::string>> addresses;
    std::thread lister([&] {
      addresses = list_local_addresses(platform::system_network(), environment, clock, lookups,
                                       kNameLookupLimit);
    });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(kNameLookupLimit);
    lister.join();
    EXPECT_EQ(addresses, std::vector<std::string>{});
    EXPECT_TRUE(lookups.busy());  // the resolver is still waiting for its answer
  }
  ::close(silent);
}

TEST(NetworkNamespace, FirewallRulesAreAddedReplacedAndReadBack) {
  if (!in_own_network("true")) return;
  FirewallOptions options;
  options.elevate = false;
  EXPECT_FALSE(firewall_status_body(options));
  ASSERT_TRUE(firewall_allow_body(options));
  EXPECT_TRUE(firewall_status_body(options));
  ASSERT_TRUE(firewall_allow_body(options));  // again: replaced, not doubled
  EXPECT_TRUE(firewall_status_body(options));

  // A rule that the script never makes: the status reads what is really there.
  auto& children = platform::system_child_processes();
  auto add = children.run(command("nft", {"add", "rule", "inet", "mercavo_connector", "input",
                                          "tcp", "dport", "22", "accept"}));
  ASSERT_TRUE(add && add->exit_code == 0);
  EXPECT_FALSE(firewall_status_body(options));
  ASSERT_TRUE(firewall_allow_body(options));
  EXPECT_TRUE(firewall_status_body(options));

  // A table whose TCP rule covers other ports.
  auto replace =
      children.run(command("nft", {"-f", "-"},
                           "flush table inet mercavo_connector\n"
                           "add rule inet mercavo_connector input tcp dport 47830-47840 accept\n"
                           "add rule inet mercavo_connector input meta l4proto udp accept\n"));
  ASSERT_TRUE(replace && replace->exit_code == 0) << (replace ? replace->err : replace.error());
  EXPECT_FALSE(firewall_status_body(options));
}

// A tablet on the shop's network: the listener bound to every address serves a client that
// reaches it at the computer's private address, and names it by that address.
TEST(NetworkNamespace, TabletReachesTheListenerAtThePrivateAddress) {
  if (!in_own_network(kVethPair)) return;
  testing::ListenerRig rig;
  ASSERT_NE(rig.port, 0);
  set_lan_secret(*rig.lan, "clave");
  rig.publish(5, testing::sale_state("V-5", 500));
  testing::RawClient tablet(rig.port, "192.168.50.2", "10.77.0.1");
  ASSERT_TRUE(tablet.connected());
  ASSERT_TRUE(tablet.handshake());
  ASSERT_TRUE(tablet.authenticate("clave"));
  auto state = tablet.read_text();
  ASSERT_TRUE(state);
  EXPECT_NE(state->find(R"("seq":5)"), std::string::npos);
  auto status = take_lan_status(*rig.lan);
  ASSERT_TRUE(status.last_client);
  EXPECT_TRUE(status.last_client->starts_with("192.168.50.2 \u00b7 ")) << *status.last_client;
}

}  // namespace
}  // namespace mercavo
