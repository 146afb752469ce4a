// The POSIX socket seam: no descriptor reaches a child process, a write to a peer that went
// away fails instead of raising SIGPIPE, and timed reads keep their time.

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "platform/child_process.hpp"
#include "platform/network.hpp"
#include "support_files/lan_raw_client.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

// Members are destroyed in reverse order, so the accepted stream closes before the client and the
// listener.
struct Connected {
  std::unique_ptr<platform::TcpListener> listener;
  std::unique_ptr<testing::RawClient> client;
  std::unique_ptr<platform::TcpStream> stream;
};

Connected connect_loopback() {
  Connected c;
  // Port 0 lets the system pick a free loopback port, read back through port(); value() throws if
  // listening failed, ending the test.
  c.listener = std::move(platform::system_network().listen_tcp("127.0.0.1", 0, 4).value());
  c.client = std::make_unique<testing::RawClient>(c.listener->port());
  // Waits up to 5 s for the client's connection to arrive.
  c.stream = std::move(c.listener->accept(5s).value());
  return c;
}

TEST(NetworkSockets, NoSocketReachesAChildProcess) {
  Connected c = connect_loopback();
  ASSERT_TRUE(c.stream);
  // A second descriptor for the same socket, so both the original and its copy must stay out of
  // the child.
  auto duplicate = c.stream->duplicate();
  ASSERT_TRUE(duplicate);
  platform::ChildRequest request;
  request.program = "sh";
  // The shell prints the target of every descriptor it holds; on Linux a socket shows as
  // socket:[...].
  request.args = {"-c", "for f in /proc/$$/fd/*; do readlink $f; done"};
  auto listing = platform::system_child_processes().run(request);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->out.find("socket:"), std::string::npos) << listing->out;
}

TEST(NetworkSockets, WritingToAPeerThatLeftFailsWithoutSignal) {
  Connected c = connect_loopback();
  ASSERT_TRUE(c.stream);
  // Early writes can still succeed while the kernel buffers them, so up to 50 blocks of 64 KiB are
  // written until one fails.
  c.client->close_now();
  std::string block(64 * 1024, 'x');
  std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(block.data()), block.size());
  platform::IoResult r;
  for (int i = 0; i < 50 && r.status != platform::IoStatus::Failed; ++i) {
    r = c.stream->write(bytes, 1s);
  }
  EXPECT_EQ(r.status, platform::IoStatus::Failed);  // and the process is still here
  EXPECT_FALSE(r.error.empty());
}

TEST(NetworkSockets, TimedReadWaitsItsTimeThenReadsWhatCame) {
  Connected c = connect_loopback();
  ASSERT_TRUE(c.stream);
  std::array<std::byte, 16> buffer;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.stream->read(buffer, 30ms).status, platform::IoStatus::TimedOut);
  // The timed-out read must not return before its 30 ms have passed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  ASSERT_TRUE(c.client->send_bytes("hola"));
  auto r = c.stream->read(buffer, 1s);
  EXPECT_EQ(r.status, platform::IoStatus::Ok);
  EXPECT_EQ(r.bytes, 4u);
  EXPECT_EQ(c.stream->peer_address(), "127.0.0.1");
  c.client->close_now();
  // After the client closes, a read reports Closed rather than a timeout.
  EXPECT_EQ(c.stream->read(buffer, 1s).status, platform::IoStatus::Closed);
}

}  // namespace
}  // namespace mercavo
