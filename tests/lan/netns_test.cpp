// The network monitor and the firewall rules on real interfaces, a real resolver, a real
// nftables and a real ufw, inside a network namespace each test makes for itself: the test
// program runs itself again under `unshare -n` (with `-m` too when it mounts files of its own),
// with a veth pair holding private addresses, and the namespaces go with it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "lan/firewall.hpp"
#include "lan/network_monitor.hpp"
#include "lan/tablet_ports.hpp"
#include "lan/tablet_protocol.hpp"
#include "platform/child_process.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "rtc/offer_answer.hpp"
#include "support_files/backend_server.hpp"
#include "support_files/child_results.hpp"
#include "support_files/lan_listener_rig.hpp"
#include "support_files/lan_raw_client.hpp"
#include "support_files/own_namespaces.hpp"
#include "support_files/tablet_peer.hpp"
#include "support_files/temp_folder.hpp"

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

// ---- the firewall, on a real nftables (and a real ufw) ----
//
// The computer is this test's namespace (192.168.50.2 and 203.0.113.2 on veth0); the tablet is
// a second namespace, "tableta", at the other end of the pair (192.168.50.9 and 203.0.113.9),
// so its packets come in through the input hook as a tablet's would, not through loopback.

constexpr const char* kTabletNetwork =
    "ip link set lo up; mkdir -p /run/netns; mount -t tmpfs tmpfs /run/netns; "
    "ip netns add tableta; "
    "ip link add veth0 type veth peer name veth1 netns tableta; "
    "ip addr add 192.168.50.2/24 dev veth0; ip addr add 203.0.113.2/24 dev veth0; "
    "ip link set veth0 up; ip -n tableta link set lo up; "
    "ip -n tableta addr add 192.168.50.9/24 dev veth1; "
    "ip -n tableta addr add 203.0.113.9/24 dev veth1; ip -n tableta link set veth1 up";

// A firewall of the machine's own that drops what comes in, as a hardened host has.
constexpr const char* kDropTable =
    "table inet guardia {\n"
    "  chain input {\n"
    "    type filter hook input priority 0; policy drop;\n"
    "    iif \"lo\" accept\n"
    "    ct state established,related accept\n"
    "  }\n"
    "}\n";

bool nft(const std::string& script) {
  auto r = platform::system_child_processes().run(command("/usr/sbin/nft", {"-f", "-"}, script));
  if (!r || r->exit_code != 0) ADD_FAILURE() << (r ? r->err : r.error());
  return r && r->exit_code == 0;
}

int our_rules_in(const std::string& family, const std::string& table, const std::string& chain) {
  auto r = platform::system_child_processes().run(
      command("/usr/sbin/nft", {"list", "chain", family, table, chain}));
  if (!r || r->exit_code != 0) return -1;
  int n = 0;
  for (std::size_t at = 0;
       (at = r->out.find("comment \"Mercavo Connector\"", at)) != std::string::npos; ++at) {
    ++n;
  }
  return n;
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in address(const std::string& ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// Runs `body` on a thread inside the tablet's namespace.
template <class F>
auto from_tablet(F body) {
  decltype(body()) result{};
  std::thread([&] {
    const int ns = ::open("/run/netns/tableta", O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
      ADD_FAILURE() << "setns: " << std::strerror(errno);
      if (ns >= 0) ::close(ns);
      return;
    }
    ::close(ns);
    result = body();
  }).join();
  return result;
}

// Whether a TCP connection from the tablet's `source` to this computer's `target` is accepted
// within `limit` (a dropped SYN never is).
bool tablet_connects(const std::string& source, const std::string& target, std::uint16_t port,
                     std::chrono::milliseconds limit) {
  return from_tablet([&] {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const sockaddr_in from = address(source, 0), to = address(target, port);
    if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) return false;
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return true;
    if (errno != EINPROGRESS) return false;
    pollfd p{s.get(), POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &len);
    return error == 0;
  });
}

// Whether a datagram the tablet sends from `source` reaches `receiver` within `limit`.
bool tablet_datagram_arrives(const Socket& receiver, const std::string& source,
                             const std::string& target, std::uint16_t port,
                             std::chrono::milliseconds limit) {
  from_tablet([&] {
    Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in from = address(source, 0), to = address(target, port);
    ::bind(s.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from);
    return ::sendto(s.get(), "hola", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 4;
  });
  pollfd p{receiver.get(), POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
  char buffer[16];
  return ::recv(receiver.get(), buffer, sizeof buffer, 0) == 4;
}

Socket udp_socket_on(std::uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const sockaddr_in any = address("0.0.0.0", port);
  EXPECT_EQ(::bind(s.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0) << port;
  return s;
}

// The computer's side: the listener's first port, a UDP socket on the last port of the WebRTC
// sessions' range and one on the port right after it, which nothing of the program uses.
struct ComputerSockets {
  Socket tcp{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  Socket udp = udp_socket_on(kRtcLastPort);
  Socket other_udp = udp_socket_on(kRtcLastPort + 1);
  ComputerSockets() {
    const sockaddr_in any = address("0.0.0.0", kLanFirstPort);
    const int on = 1;
    ::setsockopt(tcp.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_EQ(::bind(tcp.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    EXPECT_EQ(::listen(tcp.get(), 16), 0);
  }
};

using namespace std::chrono_literals;
constexpr auto kDropped = 200ms;  // a dropped packet never arrives; this is how long we look
constexpr auto kLetIn = 5s;

// What the tablet gets through right now: from its private address TCP to the listener, UDP to
// the sessions' range and UDP to another port; from its public one TCP to the listener. Only
// what should get in is waited for at length.
struct Reach {
  bool private_tcp, private_udp, other_udp, public_tcp;
  bool operator==(const Reach&) const = default;
};
Reach reach(const ComputerSockets& computer, std::chrono::milliseconds limit) {
  return {
      tablet_connects("192.168.50.9", "192.168.50.2", kLanFirstPort, limit),
      tablet_datagram_arrives(computer.udp, "192.168.50.9", "192.168.50.2", kRtcLastPort, limit),
      tablet_datagram_arrives(computer.other_udp, "192.168.50.9", "192.168.50.2", kRtcLastPort + 1,
                              kDropped),
      tablet_connects("203.0.113.9", "203.0.113.2", kLanFirstPort, kDropped)};
}

// A computer whose firewall drops: the status says so and nothing gets in. Opening lets in the
// tablet's ports from the private network only, and the status follows.
void expect_opening_lets_only_the_tablet_in(const ComputerSockets& computer,
                                            const FirewallOptions& options) {
  EXPECT_FALSE(firewall_status_body(options));
  EXPECT_EQ(reach(computer, kDropped), (Reach{false, false, false, false}));
  const auto opened = firewall_allow_body(options);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(firewall_status_body(options));
  EXPECT_EQ(reach(computer, kLetIn), (Reach{true, true, false, false}));
}

TEST(NetworkNamespace, FirewallOpensADroppingNftablesToPrivateNetworksOnly) {
  if (!test::in_own_namespaces("-n -m", kTabletNetwork)) return;
  ComputerSockets computer;
  FirewallOptions options;
  options.elevate = false;
  EXPECT_EQ(detect_firewall_manager(options), FirewallManager::nftables);
  // No filter at all: nothing to open.
  EXPECT_TRUE(firewall_status_body(options));
  EXPECT_EQ(reach(computer, kLetIn), (Reach{true, true, true, true}));

  ASSERT_TRUE(nft(kDropTable));
  EXPECT_FALSE(firewall_status_body(options));
  EXPECT_EQ(reach(computer, kDropped), (Reach{false, false, false, false}));

  ASSERT_TRUE(firewall_allow_body(options));
  EXPECT_TRUE(firewall_status_body(options));
  // Public addresses and other UDP ports stay out.
  EXPECT_EQ(reach(computer, kLetIn), (Reach{true, true, false, false}));
  EXPECT_EQ(our_rules_in("inet", "guardia", "input"), 2);

  // Again: the rules are replaced, not doubled.
  ASSERT_TRUE(firewall_allow_body(options));
  EXPECT_EQ(our_rules_in("inet", "guardia", "input"), 2);
  EXPECT_TRUE(firewall_status_body(options));

  // A drop put ahead of them: the status sees it, and opening again moves them back in front.
  ASSERT_TRUE(nft("insert rule inet guardia input tcp dport 47830 drop\n"));
  EXPECT_FALSE(firewall_status_body(options));
  EXPECT_FALSE(tablet_connects("192.168.50.9", "192.168.50.2", 47830, kDropped));
  ASSERT_TRUE(firewall_allow_body(options));
  EXPECT_TRUE(firewall_status_body(options));
  EXPECT_TRUE(tablet_connects("192.168.50.9", "192.168.50.2", 47830, kLetIn));

  // A second table that drops, iptables style: both get the rules.
  ASSERT_TRUE(
      nft("table ip filter {\n"
          "  chain INPUT { type filter hook input priority 10; policy drop; }\n"
          "}\n"));
  expect_opening_lets_only_the_tablet_in(computer, options);
  EXPECT_EQ(our_rules_in("ip", "filter", "INPUT"), 2);
  EXPECT_EQ(our_rules_in("inet", "guardia", "input"), 2);

  // The machine's firewall reloaded without them: not let in, and the status says so.
  ASSERT_TRUE(nft("flush chain inet guardia input\n"));
  EXPECT_FALSE(firewall_status_body(options));
}

// Chains met before the input hook drop just as well: a prerouting chain and one on the
// device's ingress, each of a table of the machine's own. Both get the rules.
TEST(NetworkNamespace, FirewallOpensChainsThatDropBeforeTheInputHook) {
  if (!test::in_own_namespaces("-n -m", kTabletNetwork)) return;
  ComputerSockets computer;
  ASSERT_TRUE(nft(
      "table inet crudo {\n"
      "  chain pre { type filter hook prerouting priority -300; policy drop; iif \"lo\" accept; }\n"
      "}\n"
      "table netdev filtro {\n"
      "  chain veth0 {\n"
      "    type filter hook ingress device \"veth0\" priority 0; policy drop;\n"
      "    ether type arp accept\n"
      "  }\n"
      "}\n"));
  FirewallOptions options;
  options.elevate = false;
  expect_opening_lets_only_the_tablet_in(computer, options);
  EXPECT_EQ(our_rules_in("inet", "crudo", "pre"), 2);
  EXPECT_EQ(our_rules_in("netdev", "filtro", "veth0"), 2);
}

// The helper leaves its record under /run: tests that run it get a /run of their own.
const std::string kOwnRunAndTabletNetwork =
    std::string("mount -t tmpfs -o mode=0755 tmpfs /run; ") + kTabletNetwork;

// The way a program without rights opens the ports: the helper, started by the elevating
// program (here one that only runs it, as pkexec does once the user said yes).
TEST(NetworkNamespace, TheFirewallHelperOpensThePortsAsTheElevatedRunDoes) {
  if (!test::in_own_namespaces("-n -m", kOwnRunAndTabletNetwork)) return;
  ComputerSockets computer;
  ASSERT_TRUE(nft(kDropTable));
  FirewallOptions options;
  options.elevate = true;
  options.elevate_program = "/usr/bin/env";
  options.helper_program = MERCAVO_FIREWALL_HELPER;
  ASSERT_TRUE(firewall_allow_body(options));
  options.elevate = false;
  EXPECT_TRUE(firewall_status_body(options));
  EXPECT_EQ(reach(computer, kLetIn), (Reach{true, true, false, false}));
}

// Runs `args` (a command line of the test's own) and says whether it succeeded.
bool shell(std::vector<std::string> args) {
  const std::string program = args.front();
  args.erase(args.begin());
  auto r = platform::system_child_processes().run(command(program, args));
  if (!r || r->exit_code != 0) ADD_FAILURE() << program << ": " << (r ? r->err : r.error());
  return r && r->exit_code == 0;
}

struct Stat {
  bool exists;
  uid_t owner;
  mode_t mode;
};
Stat stat_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {false, 0, 0};
  return {true, st.st_uid, st.st_mode & 07777};
}

// The helper as pkexec runs it once the user said yes: it leaves the record only after the rules
// it added read back open, withdraws it when a later opening fails, and an ordinary user's
// status (no rule readable) counts it while the root's, which reads the rules, believes them.
// Stand-ins bound over nft (in this test's own mounts) make the refusals.
TEST(NetworkNamespace, TheFirewallHelperRecordsOnlyACheckedOpening) {
  if (!test::in_own_namespaces("-n -m", kOwnRunAndTabletNetwork)) return;
  ::umask(077);  // the record's modes must not come from the umask
  ComputerSockets computer;
  ASSERT_TRUE(nft(kDropTable));
  testing::TempFolder tools;
  ASSERT_TRUE(shell({"/bin/cp", "/usr/sbin/nft", (tools / "nft-real").string()}));
  // A stand-in that passes questions to the real nft and answers changes with `code`, applying
  // none of them.
  const auto stand_in = [&](const std::string& name, int code) {
    const auto path = tools / name;
    std::ofstream(path) << "#!/bin/sh\n"
                        << "case \" $* \" in *\" -f \"*) cat >/dev/null; exit " << code
                        << ";; esac\n"
                        << "exec " << (tools / "nft-real").string() << " \"$@\"\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
  };
  const std::string refusing = stand_in("nft-refuses", 1);
  const std::string ignoring = stand_in("nft-ignores", 0);

  const std::filesystem::path record = "/run/mercavo-connector/firewall";
  FirewallOptions helper;
  helper.elevate = true;
  helper.elevate_program = "/usr/bin/env";
  helper.helper_program = MERCAVO_FIREWALL_HELPER;
  FirewallOptions root;  // reads the rules
  root.elevate = false;
  // An ordinary user: no firewalld, and ufw and nft refuse to show their rules.
  testing::ScriptedRunner unreadable;
  unreadable.answer = [](const std::vector<std::string>& line) -> testing::ScriptedRunner::Answer {
    if (line[0] == "/usr/sbin/nft") return testing::exited(1, "Error: Operation not permitted\n");
    return testing::not_installed(line[0]);
  };
  FirewallOptions user;
  user.children = &unreadable;
  user.elevate = false;

  const auto allow_with_nft = [&](const std::string& program) {
    if (program.empty()) return firewall_allow_body(helper);
    EXPECT_TRUE(shell({"/bin/mount", "--bind", program, "/usr/sbin/nft"}));
    auto allowed = firewall_allow_body(helper);
    EXPECT_TRUE(shell({"/bin/umount", "/usr/sbin/nft"}));
    return allowed;
  };

  auto refused = allow_with_nft(refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "nftables no aceptó la regla del firewall (código 1).");
  EXPECT_FALSE(stat_of(record).exists);

  auto unchecked = allow_with_nft(ignoring);
  ASSERT_FALSE(unchecked);
  EXPECT_EQ(unchecked.error(),
            "Se agregaron las reglas, pero el firewall todavía no deja pasar a la tableta.");
  EXPECT_FALSE(stat_of(record).exists);
  EXPECT_FALSE(firewall_status_body(user));
  EXPECT_FALSE(tablet_connects("192.168.50.9", "192.168.50.2", 47830, kDropped));

  auto opened = allow_with_nft("");
  ASSERT_TRUE(opened) << opened.error();
  const Stat folder = stat_of(record.parent_path()), file = stat_of(record);
  ASSERT_TRUE(file.exists);
  EXPECT_EQ(folder.owner, 0u);
  EXPECT_EQ(folder.mode, 0755u);
  EXPECT_EQ(file.owner, 0u);
  EXPECT_EQ(file.mode, 0644u);
  std::ifstream in(record);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            firewall_record_text(FirewallManager::nftables));
  EXPECT_TRUE(firewall_status_body(user));
  EXPECT_TRUE(firewall_status_body(root));
  EXPECT_EQ(reach(computer, kLetIn), (Reach{true, true, false, false}));

  // The machine's firewall reloaded without the rules: the rules root reads win over the record.
  ASSERT_TRUE(nft("flush chain inet guardia input\n"));
  EXPECT_FALSE(firewall_status_body(root));
  // A record someone else may change never counts.
  ASSERT_EQ(::chmod(record.c_str(), 0666), 0);
  EXPECT_FALSE(firewall_status_body(user));
  ASSERT_EQ(::chmod(record.c_str(), 0644), 0);
  EXPECT_TRUE(firewall_status_body(user));

  // A later opening that fails withdraws it.
  auto again = allow_with_nft(refusing);
  ASSERT_FALSE(again);
  EXPECT_FALSE(stat_of(record).exists);
  EXPECT_FALSE(firewall_status_body(user));
}

// ufw, active with its own drop policy, in a copy of its configuration private to the test.
const std::string kTabletNetworkBehindUfw =
    std::string(kTabletNetwork) +
    "; mount -t tmpfs tmpfs /mnt; cp -a /etc/ufw /mnt/ufw; "
    "cp /etc/default/ufw /mnt/default-ufw; mount --bind /mnt/ufw /etc/ufw; "
    "mount --bind /mnt/default-ufw /etc/default/ufw; "
    "/usr/sbin/ufw --force enable >/dev/null";

TEST(NetworkNamespace, FirewallOpensThePortsThroughAnActiveUfw) {
  if (!test::in_own_namespaces("-n -m", kTabletNetworkBehindUfw)) return;
  ComputerSockets computer;
  FirewallOptions options;
  options.elevate = false;
  expect_opening_lets_only_the_tablet_in(computer, options);
}

// A computer that an earlier version opened: UDP on every port from the tablet's private range
// (a rule with the program's comment and no port). Opening now deletes it, so a UDP service
// outside the sessions' range is out of the tablet's reach again. The same rule for the other
// ranges is missing, which does not stop the opening, and a rule of the shop's own is kept.
TEST(NetworkNamespace, OpeningThroughUfwDeletesTheEarlierAnyPortUdpRule) {
  if (!test::in_own_namespaces("-n -m", kTabletNetworkBehindUfw)) return;
  ComputerSockets computer;
  ASSERT_TRUE(shell({"/usr/sbin/ufw", "allow", "proto", "udp", "from", "192.168.0.0/16", "comment",
                     "Mercavo Connector"}));
  ASSERT_TRUE(shell({"/usr/sbin/ufw", "allow", "proto", "udp", "from", "10.0.0.0/8"}));
  EXPECT_TRUE(tablet_datagram_arrives(computer.other_udp, "192.168.50.9", "192.168.50.2",
                                      kRtcLastPort + 1, kLetIn));

  FirewallOptions options;
  options.elevate = false;
  const auto opened = firewall_allow_body(options);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(firewall_status_body(options));
  EXPECT_EQ(reach(computer, kLetIn), (Reach{true, true, false, false}));
  auto listed = platform::system_child_processes().run(command("/usr/sbin/ufw", {"status"}));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->out.find("192.168.0.0/16/udp"), std::string::npos) << listed->out;
  EXPECT_NE(listed->out.find("10.0.0.0/8/udp"), std::string::npos) << listed->out;
}

// The WebRTC data channel with the tablet's stack across the pair, behind a firewall that drops
// everything but loopback (not even answers to what the computer sent): once the rules are in,
// the session's socket, bound in its range, is reached and the tablet passes the challenge.
TEST(NetworkNamespace, TheDataChannelConnectsThroughTheOpenedFirewall) {
  if (!test::in_own_namespaces("-n -m", kTabletNetwork)) return;
  ASSERT_TRUE(
      nft("table inet guardia {\n"
          "  chain input { type filter hook input priority 0; policy drop; iif \"lo\" accept; }\n"
          "}\n"));
  ComputerSockets computer;
  EXPECT_EQ(reach(computer, kDropped), (Reach{false, false, false, false}));
  FirewallOptions options;
  options.elevate = false;
  ASSERT_TRUE(firewall_allow_body(options));
  EXPECT_EQ(reach(computer, kLetIn), (Reach{true, true, false, false}));

  testing::BackendServer backend;  // on 127.0.0.1, which the firewall leaves alone
  backend.set_default(testing::ScriptedAnswer::json("{}"));
  auto lan = std::make_shared<LanShared>(std::vector<std::string>{"192.168.50.2"},
                                         platform::system_clock());
  set_lan_secret(*lan, std::string("secreto"));
  std::vector<std::thread> sessions;
  RtcServices services;
  services.backend.settings = {backend.base_url(), "clave"};
  services.start_thread = [&](std::move_only_function<void()> body) {
    sessions.emplace_back(std::move(body));
  };
  // The tablet's socket is made in its namespace and stays there.
  auto tablet = from_tablet([] {
    return std::make_unique<testing::TabletPeer>(platform::IpAddress::v4(192, 168, 50, 9));
  });
  ASSERT_TRUE(tablet);
  auto answered = answer_rtc_offer(lan, platform::IpAddress::v4(192, 168, 50, 2), tablet->offer(),
                                   "token-1", 7, services);
  ASSERT_TRUE(answered) << answered.error();
  const std::string answer =
      nlohmann::json::parse(backend.requests("connector_rtc_answer").back().body)
          .at("p_answer")
          .get<std::string>();
  // The port the first session takes: the first of the range (the computer holds the last).
  EXPECT_NE(answer.find(" 192.168.50.2 47840 typ host"), std::string::npos) << answer;
  tablet->accept_answer(answer);
  EXPECT_TRUE(tablet->run_until([&] { return tablet->first_of_type("hello").has_value(); }));
  tablet->send(tablet->auth_for("secreto", "0123456789abcdef0123456789abcdef"));
  EXPECT_TRUE(tablet->run_until([&] { return tablet->first_of_type("ok").has_value(); }));
  EXPECT_EQ(take_lan_status(*lan).rtc_clients, 1u);

  set_lan_secret(*lan, std::nullopt);  // the session ends within a pass
  for (auto& t : sessions) t.join();
  EXPECT_FALSE(take_lan_status(*lan).error);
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
