/*
 * Tests the shared LAN record that sessions write and the status snapshot reads: its JSON, how the
 * last direct contact ages on a virtual clock, how the secret sets readiness, and how errors
 * replace each other. Further tests queue duplicated real socket handles as pending peers and
 * count the process's open descriptors to see which of them removing entries or releasing the
 * record closes. A last test runs every operation from several threads at once.
 */
#include "lan/lan_shared.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/fake/virtual_clock.hpp"
#include "platform/network.hpp"
#include "support_files/lan_raw_client.hpp"

namespace mercavo {
namespace {

// Compact JSON of one status snapshot, so a test can compare the whole text.
std::string status_json(LanShared& lan) {
  JsonWriter w(JsonStyle::Compact);
  serialize_lan_status(take_lan_status(lan), w);
  return w.take();
}

TEST(LanShared, FreshRecordGivesTheEmptyStatusWithItsAddresses) {
  platform::VirtualClock clock;
  LanShared lan({"192.168.1.20"}, clock);
  // Only ips comes from the constructor; every other field starts null, zero or false, with the
  // keys in this fixed order.
  EXPECT_EQ(status_json(lan),
            R"({"port":null,"ips":["192.168.1.20"],"clients":0,"rtc_clients":0,)"
            R"("last_direct_ago_s":null,"ready":false,"last_client":null,"error":null,)"
            R"("network":null})");
}

TEST(LanShared, DirectContactAgesWhileNoTabletIsConnected) {
  platform::VirtualClock clock;
  LanShared lan({}, clock);
  // One client counted and a contact noted with an empty label, at virtual time 0.
  lan.clients = 1;
  note_tablet_connection(lan, "");
  clock.advance(std::chrono::seconds(30));
  LanStatus connected = take_lan_status(lan);
  EXPECT_EQ(connected.last_direct_ago_s, 0);
  ASSERT_TRUE(connected.last_client);
  // Four bytes: a blank, the middle dot in two UTF-8 bytes and a blank, with nothing before them.
  EXPECT_EQ(connected.last_client->substr(0, 4), " \u00b7 ");  // empty label: blank, dot, blank
  lan.clients = 0;
  clock.advance(std::chrono::seconds(90));
  // 90 and not 120: the snapshot taken at 30 s while a tablet was connected counted as the latest
  // direct contact.
  EXPECT_EQ(take_lan_status(lan).last_direct_ago_s, 90);
}

TEST(LanShared, SecretMakesItReadyAndErrorsReplaceEachOther) {
  platform::VirtualClock clock;
  LanShared lan({}, clock);
  set_lan_secret(lan, "s3creto");
  set_lan_error(lan, "WebRTC: sin IP privada");
  set_lan_error(lan, "otro");
  LanStatus s = take_lan_status(lan);
  EXPECT_TRUE(s.ready);
  EXPECT_EQ(s.error, "otro");
  set_lan_secret(lan, std::nullopt);
  EXPECT_FALSE(take_lan_status(lan).ready);
  // An empty secret is none.
  set_lan_secret(lan, "");
  EXPECT_EQ(get_lan_secret(lan), std::nullopt);
  EXPECT_FALSE(take_lan_status(lan).ready);
}

}  // namespace
}  // namespace mercavo

namespace mercavo {
namespace {

// Counts the entries of /proc/self/fd; the iterator's own descriptor is counted on each call, so
// differences between calls stay exact.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

// Real loopback connections, so that the duplicate handles are real descriptors.
struct LoopbackPair {
  std::unique_ptr<platform::TcpStream> server;
  std::unique_ptr<platform::TcpStream> client;
};

TEST(LanSharedPeers, RetainOtherPeersKeepsTheOrderAndClosesWhatItRemoves) {
  auto& net = platform::system_network();
  auto listener = net.listen_tcp("127.0.0.1", 0, 8);
  ASSERT_TRUE(listener);
  platform::VirtualClock clock;
  auto lan = std::make_shared<LanShared>(std::vector<std::string>{}, clock);
  std::vector<std::unique_ptr<platform::TcpStream>> streams;
  std::vector<std::unique_ptr<testing::RawClient>> owned;
  for (int i = 0; i < 3; ++i) {
    owned.push_back(std::make_unique<testing::RawClient>((*listener)->port()));
    auto accepted = (*listener)->accept(std::chrono::seconds(5));
    ASSERT_TRUE(accepted && *accepted);
    streams.push_back(std::move(*accepted));
  }
  const std::size_t before = open_descriptors();
  {
    std::lock_guard lock(lan->pending_peers_mutex);
    // Two entries share id 1, both duplicating the first stream; ids 2 and 3 duplicate the second
    // and third.
    for (std::uint64_t id : {1, 2, 1, 3}) {
      auto index = id == 3 ? 2 : id - 1;
      lan->pending_peers.push_back(PendingPeer{id, std::move(streams[index]->duplicate().value())});
    }
  }
  EXPECT_EQ(open_descriptors(), before + 4);
  {
    std::lock_guard lock(lan->pending_peers_mutex);
    // Removes every entry with id 1, both of them, and keeps the rest in their order.
    retain_other_peers(lan->pending_peers, 1);
    ASSERT_EQ(lan->pending_peers.size(), 2u);
    EXPECT_EQ(lan->pending_peers[0].id, 2u);
    EXPECT_EQ(lan->pending_peers[1].id, 3u);
  }
  EXPECT_EQ(open_descriptors(), before + 2);
  // Closing a duplicate leaves the connection open for its owner.
  EXPECT_TRUE(owned[0]->send_bytes("x"));
  std::array<std::byte, 4> buffer;
  // Ok: the byte sent by the client still reaches the original stream after its duplicate was
  // closed.
  EXPECT_EQ(streams[0]->read(buffer, std::chrono::seconds(1)).status, platform::IoStatus::Ok);
  // Releasing the last reference closes the duplicates still queued.
  lan.reset();
  EXPECT_EQ(open_descriptors(), before);
}

TEST(LanSharedPeers, ShuttingADuplicateDownBreaksTheConnectionForItsOwner) {
  auto& net = platform::system_network();
  auto listener = net.listen_tcp("127.0.0.1", 0, 8);
  ASSERT_TRUE(listener);
  testing::RawClient client((*listener)->port());
  auto accepted = (*listener)->accept(std::chrono::seconds(5));
  ASSERT_TRUE(accepted && *accepted);
  auto duplicate = (*accepted)->duplicate();
  ASSERT_TRUE(duplicate);
  (*duplicate)->shut_down();
  std::array<std::byte, 4> buffer;
  // Shutting down acts on the connection both handles share, unlike closing a duplicate in the
  // test above.
  auto r = (*accepted)->read(buffer, std::chrono::seconds(1));
  EXPECT_EQ(r.status, platform::IoStatus::Closed);
  EXPECT_TRUE(client.wait_closed(std::chrono::seconds(1)));
}

// Every operation from several threads at once (for the ThreadSanitizer build): the snapshot
// takes its locks in one order and no operation holds two others.
TEST(LanSharedPeers, OperationsFromManyThreadsAtOnce) {
  // The real clock, since only the locking is under test here.
  auto lan =
      std::make_shared<LanShared>(std::vector<std::string>{"10.0.0.1"}, platform::system_clock());
  std::atomic<bool> stop{false};
  std::vector<std::jthread> threads;
  threads.emplace_back([&] {
    for (int i = 0; !stop; ++i)
      set_lan_secret(*lan, i % 2 ? std::optional<std::string>("k") : std::nullopt);
  });
  threads.emplace_back([&] {
    for (int i = 0; !stop; ++i) note_tablet_connection(*lan, fmt::format("10.0.0.{}", i % 250));
  });
  threads.emplace_back([&] {
    for (int i = 0; !stop; ++i) set_lan_error(*lan, fmt::format("error {}", i));
  });
  threads.emplace_back([&] {
    while (!stop) {
      lan->clients.fetch_add(1);
      lan->clients.fetch_sub(1);
      std::lock_guard lock(lan->latest_state_mutex);
      ++lan->latest_state.seq;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    JsonWriter w(JsonStyle::Compact);
    serialize_lan_status(take_lan_status(*lan), w);
    // Port and ips never change in this test, so this prefix holds whichever other values the
    // snapshot caught.
    ASSERT_TRUE(w.text().starts_with(R"({"port":null,"ips":["10.0.0.1"],)"));
  }
  // The threads check this flag, not their stop tokens, so it must be set before the jthreads are
  // joined on leaving the scope.
  stop = true;
}

}  // namespace
}  // namespace mercavo
