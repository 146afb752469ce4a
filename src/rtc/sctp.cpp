/*
 * Runs usrsctp in AF_CONN mode, so one SCTP association travels over packets that its owner hands
 * in and takes out, with no socket to the network. Each association gets a numeric id that serves
 * as its address. usrsctp passes that id back to conn_output, which finds it in a process-wide
 * registry and appends the packet to that association's mutex-guarded outbox, and poll_packet
 * takes packets from there. Incoming packets go through handle_packet into usrsctp; drain then
 * reads the socket and reassembles data messages and notifications into an event queue that
 * poll_event empties. send works only after an SctpConnected event has been produced.
 */
#include "rtc/sctp.hpp"

// g++ 12 sees an uninitialised vector inside a moved variant that cannot be (a known false alarm).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <usrsctp.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

namespace mercavo::rtc {

// Packets written by usrsctp for one association; usrsctp may write from its own thread.
struct SctpOutbox {
  // Guards packets, since conn_output can append from usrsctp's thread while the owner pops them
  // in poll_packet.
  std::mutex mutex;
  std::deque<Bytes> packets;
};

struct SctpAssociation::Impl {
  std::uintptr_t id = 0;
  struct socket* socket = nullptr;
  // Shared with the registry, so conn_output can finish an append even while this association is
  // being destroyed.
  std::shared_ptr<SctpOutbox> outbox;
  std::deque<SctpEvent> events;
  Bytes partial;  // a message still arriving in pieces
  // Kept apart from partial, so a notification that arrives in pieces never mixes with data bytes.
  Bytes partial_notification;
  // Set once a message grows past kMaxMessage. The rest of that message is then read and thrown
  // away until its end-of-record piece clears the flag.
  bool partial_too_long = false;
  std::uint16_t local_port = 5000;
  std::uint16_t remote_port = 5000;
};

namespace {

// The one registry between usrsctp's callback and the associations: ids, never pointers, so a
// late callback for an association already gone finds nothing.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<SctpOutbox>> outboxes;
  // Starts at 1 and only grows, so no id is handed out twice.
  std::atomic<std::uintptr_t> next_id{1};
};

Registry& registry() {
  static Registry* r = new Registry();  // lives as long as usrsctp's threads
  return *r;
}

// Called by usrsctp with the registered id as the address. The registry lock is released before
// the outbox lock is taken, and the shared_ptr copy keeps the outbox alive in between. An id
// missing from the registry means the association is gone, so the packet is dropped.
int conn_output(void* address, void* buffer, std::size_t length, std::uint8_t, std::uint8_t) {
  auto id = reinterpret_cast<std::uintptr_t>(address);
  std::shared_ptr<SctpOutbox> outbox;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().outboxes.find(id);
    if (it == registry().outboxes.end()) return 0;
    outbox = it->second;
  }
  auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::lock_guard lock(outbox->mutex);
  // At most 1024 packets wait per association; while the owner does not poll, further packets are
  // discarded.
  if (outbox->packets.size() < 1024) outbox->packets.emplace_back(bytes, bytes + length);
  return 0;
}

void init_library() {
  static std::once_flag once;
  // usrsctp's global setup runs once per process, however many associations exist and whichever
  // thread creates the first one.
  std::call_once(once, [] {
    usrsctp_init(0, conn_output, nullptr);
    usrsctp_sysctl_set_sctp_ecn_enable(0);
    usrsctp_sysctl_set_sctp_blackhole(2);
    usrsctp_sysctl_set_sctp_no_csum_on_loopback(0);
    usrsctp_sysctl_set_sctp_delayed_sack_time_default(20);
    // A shop's network answers in milliseconds: a lost packet is sent again sooner than the
    // Internet's one-second floor.
    usrsctp_sysctl_set_sctp_rto_min_default(200);
    usrsctp_sysctl_set_sctp_rto_initial_default(1000);
    usrsctp_sysctl_set_sctp_rto_max_default(10000);
  });
}

std::string errno_text(std::string_view what) {
  return fmt::format("SCTP: {} ({})", what, std::strerror(errno));
}

sockaddr_conn conn_address(std::uintptr_t id, std::uint16_t port) {
  sockaddr_conn a{};
  a.sconn_family = AF_CONN;
  a.sconn_port = htons(port);
  a.sconn_addr = reinterpret_cast<void*>(id);
  return a;
}

}  // namespace

std::expected<std::unique_ptr<SctpAssociation>, std::string> SctpAssociation::create(
    std::uint16_t local_port, std::uint16_t remote_port) {
  init_library();
  std::unique_ptr<SctpAssociation> a(new SctpAssociation());
  a->impl_ = std::make_unique<Impl>();
  Impl& impl = *a->impl_;
  impl.local_port = local_port;
  impl.remote_port = remote_port;
  // This id becomes the AF_CONN address both here and in conn_address, which lets conn_output
  // route usrsctp's packets back to this outbox.
  impl.id = registry().next_id.fetch_add(1);
  impl.outbox = std::make_shared<SctpOutbox>();
  {
    std::lock_guard lock(registry().mutex);
    registry().outboxes[impl.id] = impl.outbox;
  }
  usrsctp_register_address(reinterpret_cast<void*>(impl.id));
  impl.socket = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
  // On this failure or the bind failure, `a` is destroyed on return. Its destructor removes the
  // registry entry, skips closing a null socket and deregisters the address.
  if (impl.socket == nullptr) return std::unexpected(errno_text("no se pudo crear el socket"));
  struct socket* s = impl.socket;
  usrsctp_set_non_blocking(s, 1);

  linger no_linger{1, 0};  // closing aborts at once: nothing lingers after a session
  usrsctp_setsockopt(s, SOL_SOCKET, SO_LINGER, &no_linger, sizeof no_linger);
  int on = 1;
  // Asks for sctp_rcvinfo with each read; drain takes the stream id and ppid from it.
  usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_RECVRCVINFO, &on, sizeof on);
  usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_NODELAY, &on, sizeof on);
  // Allows stream reset requests, which reset_stream sends and through which the peer's channel
  // closes arrive.
  sctp_assoc_value reset{};
  reset.assoc_id = SCTP_ALL_ASSOC;
  reset.assoc_value = SCTP_ENABLE_RESET_STREAM_REQ | SCTP_ENABLE_CHANGE_ASSOC_REQ;
  usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, &reset, sizeof reset);
  // Only association changes and stream resets are subscribed, and these are the only
  // notifications drain acts on.
  for (std::uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT}) {
    sctp_event event{};
    event.se_assoc_id = SCTP_ALL_ASSOC;
    event.se_on = 1;
    event.se_type = type;
    usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_EVENT, &event, sizeof event);
  }
  sctp_initmsg init{};
  init.sinit_num_ostreams = 1024;
  init.sinit_max_instreams = 1024;
  usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_INITMSG, &init, sizeof init);
  // DTLS and UDP headers must still fit under a 1280-byte path.
  sctp_paddrparams params{};
  params.spp_assoc_id = 0;
  params.spp_flags = SPP_PMTUD_DISABLE;
  params.spp_pathmtu = 1150;
  usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, &params, sizeof params);

  // The local and remote addresses carry the same id and differ only in port, because both ends of
  // the pipe are this one registered address.
  sockaddr_conn local = conn_address(impl.id, local_port);
  if (usrsctp_bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
    return std::unexpected(errno_text("no se pudo asociar el puerto"));
  return a;
}

SctpAssociation::~SctpAssociation() {
  if (!impl_) return;
  {
    std::lock_guard lock(registry().mutex);
    registry().outboxes.erase(impl_->id);
  }
  if (impl_->socket != nullptr) usrsctp_close(impl_->socket);
  usrsctp_deregister_address(reinterpret_cast<void*>(impl_->id));
}

std::expected<void, std::string> SctpAssociation::connect() {
  sockaddr_conn remote = conn_address(impl_->id, impl_->remote_port);
  // A non-blocking connect normally reports EINPROGRESS. The handshake then completes through
  // handle_packet and shows up as SctpConnected.
  if (usrsctp_connect(impl_->socket, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 &&
      errno != EINPROGRESS)
    return std::unexpected(errno_text("no se pudo iniciar la asociación"));
  return {};
}

void SctpAssociation::handle_packet(ByteView packet) {
  // Empty packets and packets over 65535 bytes are dropped before usrsctp sees them.
  if (packet.empty() || packet.size() > 65535) return;
  usrsctp_conninput(reinterpret_cast<void*>(impl_->id), packet.data(), packet.size(), 0);
  // Draining at once turns whatever this packet completed into queued events.
  drain();
}

void SctpAssociation::drain() {
  // A 64 KiB stack buffer. Longer messages and notifications arrive in several reads, which are
  // joined until MSG_EOR.
  std::array<std::uint8_t, 65536> buffer;
  for (;;) {
    sctp_rcvinfo info{};
    socklen_t info_length = sizeof info;
    unsigned int info_type = 0;
    int flags = 0;
    sockaddr_conn from{};
    socklen_t from_length = sizeof from;
    ssize_t n = usrsctp_recvv(impl_->socket, buffer.data(), buffer.size(),
                              reinterpret_cast<sockaddr*>(&from), &from_length, &info, &info_length,
                              &info_type, &flags);
    if (n < 0) return;  // EAGAIN: nothing more for now
    if (n == 0 && !(flags & MSG_NOTIFICATION)) return;
    if (flags & MSG_NOTIFICATION) {
      impl_->partial_notification.insert(impl_->partial_notification.end(), buffer.begin(),
                                         buffer.begin() + n);
      if (!(flags & MSG_EOR)) continue;
      Bytes raw = std::move(impl_->partial_notification);
      impl_->partial_notification.clear();
      // Fewer than 8 bytes cannot hold the notification header, so the notification is skipped.
      if (raw.size() < 8) continue;
      sctp_notification notification{};
      // Copies at most the union's size: a longer notification is read only as far as the union
      // reaches, and a shorter one leaves the rest zeroed.
      std::memcpy(&notification, raw.data(), std::min(raw.size(), sizeof notification));
      if (notification.sn_header.sn_type == SCTP_ASSOC_CHANGE) {
        auto state = notification.sn_assoc_change.sac_state;
        if (state == SCTP_COMM_UP || state == SCTP_RESTART) {
          // SctpConnected is queued only on the change from not connected, so a restart while
          // already up adds no second event.
          if (!connected_) impl_->events.emplace_back(SctpConnected{});
          connected_ = true;
        } else if (state == SCTP_COMM_LOST || state == SCTP_SHUTDOWN_COMP ||
                   state == SCTP_CANT_STR_ASSOC) {
          connected_ = false;
          impl_->events.emplace_back(SctpClosed{});
        }
      } else if (notification.sn_header.sn_type == SCTP_STREAM_RESET_EVENT) {
        const auto* event = reinterpret_cast<const sctp_stream_reset_event*>(raw.data());
        if (raw.size() >= sizeof(sctp_stream_reset_event) &&
            (event->strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN)) {
          // The stream ids follow the fixed header. Their count comes from strreset_length, capped
          // at the bytes actually received. Example: a header of H bytes with strreset_length H+4
          // gives (H+4-H)/2 = 2 stream ids.
          std::size_t count = (std::min<std::size_t>(event->strreset_length, raw.size()) -
                               sizeof(sctp_stream_reset_event)) /
                              sizeof(std::uint16_t);
          SctpStreamsReset reset;
          for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t stream;
            // memcpy avoids an unaligned read. Ids are taken in host order, the same order
            // reset_stream writes them in.
            std::memcpy(&stream, raw.data() + sizeof(sctp_stream_reset_event) + 2 * i, 2);
            reset.streams.push_back(stream);
          }
          impl_->events.emplace_back(std::move(reset));
        }
      }
      continue;
    }
    if (!impl_->partial_too_long) {
      // Example: with kMaxMessage at 256 KiB, pieces of 200 KiB and then 100 KiB set the flag at
      // the second piece, and the whole message is dropped at its end.
      if (impl_->partial.size() + static_cast<std::size_t>(n) > kMaxMessage) {
        impl_->partial_too_long = true;
        impl_->partial.clear();
      } else {
        impl_->partial.insert(impl_->partial.end(), buffer.begin(), buffer.begin() + n);
      }
    }
    if (!(flags & MSG_EOR)) continue;
    // A message is queued only when it is complete, under the cap and carries receive info; its
    // ppid is turned back to host order. Either way, the reassembly state is cleared for the next
    // message.
    if (!impl_->partial_too_long && info_type == SCTP_RECVV_RCVINFO)
      impl_->events.emplace_back(
          SctpMessage{info.rcv_sid, ntohl(info.rcv_ppid), std::move(impl_->partial)});
    impl_->partial.clear();
    impl_->partial_too_long = false;
  }
}

std::optional<Bytes> SctpAssociation::poll_packet() {
  std::lock_guard lock(impl_->outbox->mutex);
  if (impl_->outbox->packets.empty()) return std::nullopt;
  Bytes p = std::move(impl_->outbox->packets.front());
  impl_->outbox->packets.pop_front();
  return p;
}

std::optional<SctpEvent> SctpAssociation::poll_event() {
  // Notifications raised on usrsctp's own thread (a lost association) wait in the socket.
  if (impl_->events.empty()) drain();
  if (impl_->events.empty()) return std::nullopt;
  std::optional<SctpEvent> out(std::in_place, std::move(impl_->events.front()));
  impl_->events.pop_front();
  return out;
}

std::expected<void, std::string> SctpAssociation::send(std::uint16_t stream, std::uint32_t ppid,
                                                       ByteView data) {
  // connected_ follows the SctpConnected and SctpClosed events, so sending is refused before the
  // first and after the second.
  if (!connected_) return std::unexpected("SCTP: la asociación no está abierta");
  sctp_sendv_spa spa{};
  spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
  spa.sendv_sndinfo.snd_sid = stream;
  // ppid goes out in network order; drain converts it back on receipt.
  spa.sendv_sndinfo.snd_ppid = htonl(ppid);
  spa.sendv_sndinfo.snd_flags = SCTP_EOR;
  ssize_t n = usrsctp_sendv(impl_->socket, data.data(), data.size(), nullptr, 0, &spa, sizeof spa,
                            SCTP_SENDV_SPA, 0);
  if (n < 0) return std::unexpected(errno_text("no se pudo enviar"));
  return {};
}

void SctpAssociation::reset_stream(std::uint16_t stream) {
  // The option is a variable-length struct, built by hand in a zeroed buffer: the fixed
  // sctp_reset_streams part followed by one stream id.
  std::array<std::uint8_t, sizeof(sctp_reset_streams) + sizeof(std::uint16_t)> raw{};
  auto* reset = reinterpret_cast<sctp_reset_streams*>(raw.data());
  reset->srs_assoc_id = SCTP_ALL_ASSOC;
  reset->srs_flags = SCTP_STREAM_RESET_OUTGOING;
  reset->srs_number_streams = 1;
  std::memcpy(raw.data() + sizeof(sctp_reset_streams), &stream, sizeof stream);
  usrsctp_setsockopt(impl_->socket, IPPROTO_SCTP, SCTP_RESET_STREAMS, raw.data(),
                     static_cast<socklen_t>(raw.size()));
}

}  // namespace mercavo::rtc
