// A burst of hostile connection attempts on loopback while the paired tablet streams: the
// tablet's states keep coming, nothing leaks, and the listener is idle afterwards.

#include <dirent.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lan/tablet_protocol.hpp"
#include "support_files/lan_listener_rig.hpp"
#include "support_files/lan_raw_client.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::RawClient;

const std::string kLoadSecret = "clave-de-carga";

std::size_t entries(const char* folder) {
  std::size_t n = 0;
  if (DIR* d = ::opendir(folder)) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// One hostile attempt of the given kind from `source`.
void attack(std::uint16_t port, const std::string& source, int kind) {
  RawClient c(port, source);
  if (!c.connected()) return;
  switch (kind) {
    case 0:  // slow handshake: half a request, then silence until the server gives up
      c.send_bytes("GET / HTTP/1.1\r\nUpgrade: websocket\r\n");
      c.wait_closed(2s);
      break;
    case 1:  // wrong secret
      if (c.handshake()) c.authenticate("no-es-la-clave");
      break;
    case 2:  // an oversized frame in place of the answer
      if (c.handshake() && c.read_text(1s)) c.send_text(std::string(70000, 'x'));
      c.wait_closed(1s);
      break;
    case 3:  // connect and vanish
      break;
    default:  // garbage, then an abrupt close
      c.send_bytes(std::string(3000, '\x81'));
      break;
  }
}

TEST(LanLoad, BurstOfHostileConnectionsLeavesTheTabletStreamingAndNothingBehind) {
  LanListenerOptions options;
  testing::ListenerRig rig(options);
  ASSERT_NE(rig.port, 0);
  set_lan_secret(*rig.lan, kLoadSecret);
  rig.publish(1, testing::sale_state("V-1", 100));

  RawClient tablet(rig.port);
  ASSERT_TRUE(tablet.handshake());
  ASSERT_TRUE(tablet.authenticate(kLoadSecret));
  ASSERT_TRUE(tablet.read_text());
  const std::size_t fds_before = entries("/proc/self/fd");
  const std::size_t threads_before = entries("/proc/self/task");

  // The live engine publishes every 10 ms; the tablet notes the longest wait between states.
  std::atomic<bool> done{false};
  std::atomic<std::int64_t> longest_gap_ms{0};
  std::atomic<int> states{0};
  std::thread publisher([&] {
    for (std::uint64_t seq = 2; !done; ++seq) {
      rig.publish(seq, testing::sale_state(fmt::format("V-{}", seq), 100));
      std::this_thread::sleep_for(10ms);
    }
  });
  std::thread reader([&] {
    auto last = std::chrono::steady_clock::now();
    while (!done) {
      auto text = tablet.read_text(2s);
      auto now = std::chrono::steady_clock::now();
      if (!text) break;
      if (text->find(R"("t":"state")") == std::string::npos) continue;
      ++states;
      auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
      if (gap > longest_gap_ms) longest_gap_ms = gap;
      last = now;
    }
  });

  constexpr int kAttempts = 500;
  constexpr int kWorkers = 20;
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  auto burst_start = std::chrono::steady_clock::now();
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i = next++; i < kAttempts; i = next++) {
        attack(rig.port, fmt::format("127.1.{}.{}", i / 200, i % 200 + 1), i % 5);
      }
    });
  }
  for (auto& w : workers) w.join();
  auto burst = std::chrono::steady_clock::now() - burst_start;
  // Watch the stream for a while even when the burst was refused quickly.
  std::this_thread::sleep_until(burst_start + 500ms);

  // Every hostile connection ends within the challenge limit; the listener is idle again.
  EXPECT_TRUE(eventually([&] { return rig.lan->open_connections.load() == 1; }, 5s));
  done = true;
  publisher.join();
  reader.join();
  {
    std::lock_guard lock(rig.lan->pending_peers_mutex);
    EXPECT_TRUE(rig.lan->pending_peers.empty());
  }
  {
    std::lock_guard lock(rig.lan->peer_counts_mutex);
    for (const auto& [peer, count] : rig.lan->peer_counts) {
      EXPECT_EQ(count, peer == "127.0.0.1" ? 1u : 0u) << peer;
    }
  }
  EXPECT_EQ(rig.lan->clients.load(), 1u);
  EXPECT_TRUE(eventually([&] { return entries("/proc/self/fd") <= fds_before; }, 5s))
      << entries("/proc/self/fd") << " descriptors against " << fds_before;
  EXPECT_TRUE(eventually([&] { return entries("/proc/self/task") <= threads_before; }, 5s))
      << entries("/proc/self/task") << " threads against " << threads_before;

  // Publications every 10 ms and one 25 ms pass: a state at least every 35 ms when nothing
  // interferes. A stream held up by the hostile connections would stall for a slow handshake's
  // whole challenge limit (5 s); the bound leaves room for a machine whose cores are all busy
  // (gaps of 275 ms were seen there) and sanitizer builds.
  std::cout << "burst of " << kAttempts << " attempts in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(burst).count()
            << " ms; tablet received " << states << " states, longest gap " << longest_gap_ms
            << " ms\n";
  EXPECT_GT(states.load(), 10);
  EXPECT_LE(longest_gap_ms.load(), 1000);

  tablet.close_now();
  EXPECT_TRUE(eventually([&] { return rig.lan->open_connections.load() == 0; }));
  EXPECT_EQ(rig.lan->clients.load(), 0u);
}

}  // namespace
}  // namespace mercavo
