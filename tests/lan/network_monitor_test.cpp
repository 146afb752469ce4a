/*
 * Checks the LAN address monitor against fake network, environment and child-process seams driven
 * by a virtual clock. MonitorRig bundles the fakes and passes them to list_local_addresses
 * directly, and through options() to run_network_pass and run_network_monitor, which publish into
 * a LanShared. The tests fix several behaviours: which texts count as private IPv4, and the order
 * outbound address, then resolved name, then interfaces, with repeats dropped and at most four
 * kept. They also fix when a pass raises the report request, how a hung name lookup is bounded,
 * how the category command's output becomes the network status, and the monitor's period.
 */
#include "lan/network_monitor.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/fake/fake_child_processes.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_network.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "support_files/child_results.hpp"

namespace mercavo {
namespace {

using testing::exited;

using Addresses = std::vector<std::string>;

// The clock is declared before the network, which is built from it, so member order matters;
// options() stores raw pointers into the rig, so the options must not outlive it.
struct MonitorRig {
  platform::VirtualClock clock;
  platform::FakeNetwork network{clock};
  platform::FakeEnvironment environment;
  platform::FakeChildProcesses children;
  // Held by shared pointer so the same lane, with any lookup still running in it, carries over
  // from one pass to the next.
  std::shared_ptr<CallLane> lookups = std::make_shared<CallLane>();
  NetworkMonitorOptions options() {
    NetworkMonitorOptions o;
    o.network = &network;
    o.environment = &environment;
    o.children = &children;
    o.lookup_lane = lookups;
    return o;
  }
  Addresses list() {
    // Lists through the rig's fakes and lane, giving the name lookup kNameLookupLimit of virtual
    // time.
    return list_local_addresses(network, environment, clock, *lookups, kNameLookupLimit);
  }
};

TEST(NetworkMonitor, PrivateRangesTable) {
  // The 10, 172.16 to 172.31 and 192.168 ranges count; 172.15 and 172.32 fall just outside, and
  // loopback and link-local do not count. Any text that is not four plain decimal octets is
  // refused: three or five parts, 256, a leading zero, a trailing space or an IPv6 form.
  const std::pair<const char*, bool> cases[] = {
      {"10.0.0.5", true},       {"172.16.0.1", true},
      {"172.31.255.255", true}, {"192.168.1.20", true},
      {"172.15.0.1", false},    {"172.32.0.1", false},
      {"127.0.0.1", false},     {"169.254.3.4", false},
      {"8.8.8.8", false},       {"192.169.0.1", false},
      {"fe80::1", false},       {"10.0.0", false},
      {"10.0.0.256", false},    {"010.0.0.1", false},
      {"10.0.0.1 ", false},     {"", false},
      {"10.0.0.1.2", false},    {"::ffff:10.0.0.1", false},
  };
  for (auto [text, is_private] : cases) EXPECT_EQ(is_private_ipv4(text), is_private) << text;
}

TEST(NetworkMonitor, OutboundFirstThenTheNameThenInterfacesWithoutRepeats) {
  MonitorRig rig;
  rig.network.set_outbound("192.168.1.20");
  rig.environment.set("COMPUTERNAME", "CAJA-1");
  rig.network.set_resolved("CAJA-1", {"192.168.1.20", "fe80::1", "10.0.0.5"});
  rig.network.set_interfaces({"127.0.0.1", "10.0.0.5", "172.20.0.9"});
  EXPECT_EQ(rig.list(), (Addresses{"192.168.1.20", "10.0.0.5", "172.20.0.9"}));
}

TEST(NetworkMonitor, HostNameServesWithoutComputerName) {
  MonitorRig rig;
  rig.environment.set_host_name("caja");
  rig.network.set_resolved("caja", {"127.0.1.1", "192.168.0.7"});
  EXPECT_EQ(rig.list(), (Addresses{"192.168.0.7"}));
}

TEST(NetworkMonitor, PublicOnlyGivesNothingAndSixGiveFour) {
  MonitorRig rig;
  rig.network.set_outbound("203.0.113.9");
  // A public outbound address is dropped like any other non-private one, leaving nothing.
  EXPECT_TRUE(rig.list().empty());
  rig.network.set_outbound(std::nullopt);
  rig.network.set_interfaces(
      {"10.0.0.1", "10.0.0.2", "10.0.0.3", "8.8.4.4", "10.0.0.4", "10.0.0.5", "10.0.0.6"});
  EXPECT_EQ(rig.list(), (Addresses{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}));
}

TEST(NetworkMonitor, PassRaisesTheReportRequestOnlyOnChangeOrderIncluded) {
  MonitorRig rig;
  rig.network.set_interfaces({"10.0.0.1", "192.168.1.2"});
  LanShared lan(rig.list(), rig.clock);
  run_network_pass(lan, rig.options());
  EXPECT_FALSE(lan.lan_report_requested.load());  // the list made at creation still holds
  // The same two addresses in the other order still count as a change, since the list is compared
  // in order.
  rig.network.set_interfaces({"192.168.1.2", "10.0.0.1"});
  run_network_pass(lan, rig.options());
  // exchange(false) reads the flag and clears it in one step, so the next pass starts from a
  // lowered flag.
  EXPECT_TRUE(lan.lan_report_requested.exchange(false));
  EXPECT_EQ(get_lan_addresses(lan), (Addresses{"192.168.1.2", "10.0.0.1"}));
  run_network_pass(lan, rig.options());
  // A third pass with an unchanged list leaves the flag down.
  EXPECT_FALSE(lan.lan_report_requested.load());
}

TEST(NetworkMonitor, AResolverThatHangsCostsTheLookupLimitAndOneThread) {
  MonitorRig rig;
  rig.network.set_outbound("192.168.1.20");
  rig.environment.set("COMPUTERNAME", "CAJA-1");
  rig.network.set_resolved("CAJA-1", {"10.0.0.5"});
  // From here every lookup blocks inside the fake until release_lookups is called.
  rig.network.hold_lookups();
  LanShared lan({}, rig.clock);
  for (int pass = 0; pass < 3; ++pass) {
    std::thread monitor([&] { run_network_pass(lan, rig.options()); });
    // The pass's one sleeper is its wait on the lookup; the virtual clock moves only when the test
    // advances it.
    ASSERT_TRUE(rig.clock.wait_for_sleepers(1));
    // Every pass waits the full limit, including the two that find the lane still busy. At 1 ms
    // short of the limit the pass is still asleep, and the last 1 ms lets it finish with only the
    // outbound address.
    rig.clock.advance(kNameLookupLimit - std::chrono::milliseconds(1));
    EXPECT_EQ(rig.clock.sleepers(), 1);  // still waiting for the resolver
    rig.clock.advance(std::chrono::milliseconds(1));
    monitor.join();
    EXPECT_EQ(get_lan_addresses(lan), (Addresses{"192.168.1.20"}));
  }
  EXPECT_EQ(rig.network.lookups(), 1);  // the later passes did not ask the hung resolver again
  rig.network.release_lookups();
  while (rig.lookups->busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run_network_pass(lan, rig.options());
  EXPECT_EQ(get_lan_addresses(lan), (Addresses{"192.168.1.20", "10.0.0.5"}));
}

TEST(NetworkMonitor, CategoriesComeFromTheCommandWithinItsTimeLimit) {
  MonitorRig rig;
  LanShared lan({}, rig.clock);
  NetworkMonitorOptions options = rig.options();
  run_network_pass(lan, options);  // no command on this system: no categories
  // take_lan_status gives the status the pass stored; its network stays empty when no command is
  // configured.
  EXPECT_FALSE(take_lan_status(lan).network);
  EXPECT_TRUE(rig.children.requests().empty());

  options.category_command = platform::ChildRequest();
  options.category_command->program = "categorias";
  options.category_command->time_limit = std::chrono::seconds(10);
  struct Case {
    std::expected<platform::ChildResult, std::string> answer;
    std::optional<std::string> network;
  };
  // Output from an exit of 0 is trimmed of spaces and line ends, a non-zero exit or a failure to
  // start gives no category, and a byte that is not UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {exited(0, "Private\r\n"), "Private"},
      {exited(0, " Private,Public \n"), "Private,Public"},
      {exited(1), std::nullopt},
      {exited(0, "Priv\xff"), "Priv\uFFFD"},
      {std::unexpected("No se pudo ejecutar categorias"), std::nullopt},
  };
  for (const Case& c : cases) {
    // The fake answers each run of the program with this result.
    rig.children.set_answer("categorias", c.answer);
    run_network_pass(lan, options);
    EXPECT_EQ(take_lan_status(lan).network, c.network);
  }
  // A command that hangs is ended by the runner's limit, and the pass goes on.
  rig.children.set_time_out("categorias");
  run_network_pass(lan, options);
  EXPECT_FALSE(take_lan_status(lan).network);
  // Every run, the timed-out one included, carried the configured 10 s limit to the runner.
  for (const auto& request : rig.children.requests()) {
    EXPECT_EQ(request.time_limit, std::chrono::seconds(10));
  }
}

TEST(NetworkMonitor, RunsAtOnceThenEveryPeriodUntilStopped) {
  MonitorRig rig;
  // Shared so the monitor thread and the test read the same LanShared.
  auto lan = std::make_shared<LanShared>(Addresses{}, rig.clock);
  rig.network.set_interfaces({"10.1.1.1"});
  rig.environment.set_host_name(std::nullopt);  // no lookup: the one wait is the period's
  std::jthread monitor(
      [&](std::stop_token stop) { run_network_monitor(lan, rig.options(), stop); });
  // After the first pass the monitor's only sleep is the period, so one sleeper means the first
  // pass is done.
  ASSERT_TRUE(rig.clock.wait_for_sleepers(1));
  EXPECT_EQ(get_lan_addresses(*lan), (Addresses{"10.1.1.1"}));
  EXPECT_TRUE(lan->lan_report_requested.exchange(false));
  rig.network.set_interfaces({"10.2.2.2"});
  // 59 s of virtual time is short of the period, so no second pass has run and the old address
  // stands.
  rig.clock.advance(std::chrono::seconds(59));
  EXPECT_EQ(get_lan_addresses(*lan), (Addresses{"10.1.1.1"}));
  // Reaching 60 s wakes the monitor; the second pass runs on its own thread, so the test polls on
  // the real clock for up to 5 s.
  rig.clock.advance(std::chrono::seconds(1));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (get_lan_addresses(*lan) != Addresses{"10.2.2.2"} &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(get_lan_addresses(*lan), (Addresses{"10.2.2.2"}));
  // Requesting stop through the jthread's token ends run_network_monitor, so join returns.
  monitor.request_stop();
  monitor.join();
}

}  // namespace
}  // namespace mercavo
