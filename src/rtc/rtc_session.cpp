/*
 * Joins an ICE agent, a DTLS endpoint and an SCTP association behind RtcSession, whose data lives
 * in State. The caller creates a session and adds its single local candidate. It then either
 * accepts an offer, or makes an offer and accepts the answer; both accepting paths build the DTLS
 * endpoint and hand the remote credentials and candidates to the agent. Next it classifies
 * datagrams with receive, feeds them and timeouts to handle_input, and drains poll_output. pump
 * carries data between layers after each call, and the first error sticks in State::error for
 * every later call.
 */
#include "rtc/rtc_session.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>

#include <fmt/format.h>

#include "rtc/dcep.hpp"
#include "rtc/sctp.hpp"

namespace mercavo::rtc {

struct RtcSession::State {
  bool offerer = false;
  RtcSettings settings;
  Millis now = 0;
  std::shared_ptr<const DtlsCertificate> certificate;
  IceCredentials local_creds;
  std::uint64_t tie_breaker = 0;
  std::uint64_t session_id = 0;
  std::optional<IceAgent> ice;
  std::optional<IceCandidate> local_candidate;
  std::unique_ptr<DtlsEndpoint> dtls;
  std::unique_ptr<SctpAssociation> sctp;
  bool dtls_client = false;
  bool remote_set = false;
  // Both SCTP ports start at 5000; apply_remote replaces the remote one with the description's
  // sctp_port.
  std::uint16_t sctp_local_port = 5000;
  std::uint16_t sctp_remote_port = 5000;
  std::map<std::uint16_t, std::string> channels;  // open channels and their labels
  // Holds channels requested before SCTP connects; handle_sctp_event sends their opens on
  // SctpConnected.
  std::deque<std::pair<std::uint16_t, std::string>> to_open;
  // The DTLS client opens even stream ids and the server opens odd ones, stepping by 2, so the two
  // sides never pick the same id. accept_offer and accept_answer set the parity.
  std::uint16_t next_stream = 0;
  std::deque<RtcTransmit> out;
  std::deque<RtcEvent> events;
  std::optional<std::string> error;

  void pump();
  void move_sctp_packets();
  void handle_sctp_event(SctpEvent event);
  // Keeps the first error; later failures never overwrite it.
  void fail(std::string text) {
    if (!error) error = std::move(text);
  }
};

namespace {

// ICE's characters (RFC 8445 ice-char): 64 of them, so a byte modulo 64 is uniform.
constexpr std::string_view kIceChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";

// Everything random a session needs, drawn at once: 8 ufrag and 24 password characters, the
// tie-breaker and the session id.
std::expected<void, std::string> draw_randoms(RtcSession::State& s,
                                              platform::RandomSource& random) {
  // The 48 bytes are laid out as ufrag 0 to 7, password 8 to 31, tie-breaker 32 to 39 and session
  // id 40 to 47. One failed draw fails the whole creation.
  std::array<std::byte, 8 + 24 + 8 + 8> raw{};
  if (auto filled = random.fill(raw); !filled) return std::unexpected(filled.error());
  auto text = [&](std::size_t from, std::size_t length) {
    std::string out;
    for (std::size_t i = from; i < from + length; ++i)
      out += kIceChars[std::to_integer<std::size_t>(raw[i]) % kIceChars.size()];
    return out;
  };
  s.local_creds = {text(0, 8), text(8, 24)};
  std::memcpy(&s.tie_breaker, raw.data() + 32, sizeof s.tie_breaker);
  std::memcpy(&s.session_id, raw.data() + 40, sizeof s.session_id);
  return {};
}

std::expected<RtcSession::State*, std::string> init(RtcSession::State& s, Millis now,
                                                    RtcSettings settings, bool offerer) {
  s.offerer = offerer;
  s.settings = std::move(settings);
  s.now = now;
  s.certificate = s.settings.certificate;
  // A certificate given in the settings is shared; otherwise each session generates its own.
  if (!s.certificate) {
    auto generated = DtlsCertificate::generate();
    if (!generated) return std::unexpected(generated.error());
    s.certificate = *generated;
  }
  if (auto drawn = draw_randoms(s, *s.settings.random); !drawn) {
    return std::unexpected(drawn.error());
  }
  // The offerer starts controlling and the answerer controlled; accept_offer may replace this
  // agent.
  s.ice.emplace(offerer, s.local_creds, s.tie_breaker, s.settings.ice, s.settings.random);
  return &s;
}

}  // namespace

RtcSession::RtcSession(std::unique_ptr<State> state) : s_(std::move(state)) {}
RtcSession::RtcSession(RtcSession&&) noexcept = default;
RtcSession& RtcSession::operator=(RtcSession&&) noexcept = default;
RtcSession::~RtcSession() = default;

std::expected<RtcSession, std::string> RtcSession::create(Millis now, RtcSettings settings) {
  auto state = std::make_unique<State>();
  if (auto r = init(*state, now, std::move(settings), false); !r) return std::unexpected(r.error());
  return RtcSession(std::move(state));
}

std::expected<RtcSession, std::string> RtcSession::create_offerer(Millis now,
                                                                  RtcSettings settings) {
  auto state = std::make_unique<State>();
  if (auto r = init(*state, now, std::move(settings), true); !r) return std::unexpected(r.error());
  return RtcSession(std::move(state));
}

std::expected<IceCandidate, std::string> RtcSession::host_candidate(
    const platform::SocketAddress& address, std::string_view transport) {
  if (transport != "udp" && transport != "UDP")
    return std::unexpected(fmt::format("ICE bad candidate: transporte {} no admitido", transport));
  const auto& b = address.ip.bytes;
  bool invalid = false;
  if (!address.ip.v6) {
    bool unspecified = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
    bool broadcast = b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255;
    bool link_local = b[0] == 169 && b[1] == 254;
    bool multicast = (b[0] & 0xF0) == 0xE0;
    invalid = unspecified || broadcast || link_local || multicast;
  } else {
    bool unspecified = std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
    invalid = unspecified || b[0] == 0xFF;
  }
  if (invalid)
    return std::unexpected(fmt::format("ICE bad candidate: invalid ip {}", address.ip.text()));
  IceCandidate c;
  c.foundation = "1";
  c.address = address;
  c.type = CandidateType::Host;
  c.priority = candidate_priority(CandidateType::Host);
  return c;
}

// A session takes exactly one local candidate; a second call is refused and changes nothing.
std::expected<void, std::string> RtcSession::add_local_candidate(const IceCandidate& candidate) {
  if (s_->local_candidate) return std::unexpected("ya hay un candidato local");
  s_->local_candidate = candidate;
  s_->ice->set_local_candidate(candidate);
  return {};
}

namespace {

// The agent itself drops candidates of the other family, with port zero, or beyond its pair cap.
// remote_set makes a second accept fail.
void apply_remote(RtcSession::State& s, const SessionDescription& remote) {
  s.ice->set_remote_credentials({remote.ice_ufrag, remote.ice_pwd});
  for (const auto& c : remote.candidates) s.ice->add_remote_candidate(c, s.now);
  s.sctp_remote_port = remote.sctp_port;
  s.remote_set = true;
}

}  // namespace

std::expected<std::string, std::string> RtcSession::accept_offer(const SessionDescription& offer) {
  if (s_->offerer || s_->remote_set) return std::unexpected("la sesión ya tiene una oferta");
  if (!s_->local_candidate) return std::unexpected("la sesión no tiene candidato local");
  // The answerer is the DTLS server unless the offer insists on being it.
  DtlsSetup ours = offer.setup == DtlsSetup::Passive ? DtlsSetup::Active : DtlsSetup::Passive;
  s_->dtls_client = ours == DtlsSetup::Active;
  auto dtls = DtlsEndpoint::create(s_->certificate, s_->dtls_client, offer.fingerprint,
                                   s_->settings.dtls_first_timeout_ms);
  if (!dtls) return std::unexpected(dtls.error());
  s_->dtls = std::move(*dtls);
  s_->next_stream = s_->dtls_client ? 0 : 1;
  // A lite peer never checks: this side must then control and nominate.
  if (offer.ice_lite) {
    s_->ice.emplace(true, s_->local_creds, s_->tie_breaker, s_->settings.ice, s_->settings.random);
  }
  s_->ice->set_local_candidate(*s_->local_candidate);
  apply_remote(*s_, offer);
  LocalDescription local;
  local.ice_ufrag = s_->local_creds.ufrag;
  local.ice_pwd = s_->local_creds.pwd;
  local.fingerprint = s_->certificate->fingerprint();
  local.setup = ours;
  local.candidates = {*s_->local_candidate};
  // Shifting keeps the random 64-bit id below 2^62.
  local.session_id = s_->session_id >> 2;
  // Flushes what the agent queued while taking the candidates, such as its change to Checking,
  // which becomes an IceConnectionChanged event.
  s_->pump();
  return write_answer(offer, local);
}

std::string RtcSession::create_offer() {
  LocalDescription local;
  local.ice_ufrag = s_->local_creds.ufrag;
  local.ice_pwd = s_->local_creds.pwd;
  local.fingerprint = s_->certificate->fingerprint();
  local.setup = DtlsSetup::ActPass;
  if (s_->local_candidate) local.candidates = {*s_->local_candidate};
  local.session_id = s_->session_id >> 2;
  return write_offer(local);
}

std::expected<void, std::string> RtcSession::accept_answer(const SessionDescription& answer) {
  if (!s_->offerer || s_->remote_set) return std::unexpected("la sesión no espera una respuesta");
  // The offer was actpass, so this side is the DTLS client unless the answer claims active.
  s_->dtls_client = answer.setup != DtlsSetup::Active;
  auto dtls = DtlsEndpoint::create(s_->certificate, s_->dtls_client, answer.fingerprint,
                                   s_->settings.dtls_first_timeout_ms);
  if (!dtls) return std::unexpected(dtls.error());
  s_->dtls = std::move(*dtls);
  s_->next_stream = s_->dtls_client ? 0 : 1;
  apply_remote(*s_, answer);
  s_->pump();
  return {};
}

// Returns the id at once. The open waits in to_open until handle_sctp_event sees SctpConnected.
std::uint16_t RtcSession::open_channel(std::string label) {
  std::uint16_t id = s_->next_stream;
  s_->next_stream = static_cast<std::uint16_t>(s_->next_stream + 2);
  s_->to_open.emplace_back(id, std::move(label));
  s_->pump();
  return id;
}

std::expected<RtcReceive, std::string> RtcSession::receive(
    Millis at, const platform::SocketAddress& source, const platform::SocketAddress& destination,
    ByteView bytes) {
  if (bytes.empty()) return std::unexpected("datagrama vacío");
  if (bytes.size() > kMaxDatagram) return std::unexpected("datagrama demasiado grande");
  RtcReceive r{at, source, destination, Bytes(bytes.begin(), bytes.end())};
  std::uint8_t first = bytes[0];
  // The first byte separates protocols: 0 to 3 is STUN, 20 to 63 is DTLS, 128 to 191 is RTP, and
  // anything else is refused. STUN is parsed here only to reject malformed messages, and
  // handle_input parses it again.
  if (first <= 3) {
    if (!parse_stun(bytes)) return std::unexpected("mensaje STUN mal formado");
    r.kind = RtcReceive::Kind::Stun;
  } else if (first >= 20 && first <= 63) {
    r.kind = RtcReceive::Kind::Dtls;
  } else if (first >= 128 && first <= 191) {
    r.kind = RtcReceive::Kind::Rtp;
  } else {
    return std::unexpected("datagrama de tipo desconocido");
  }
  return r;
}

std::expected<void, std::string> RtcSession::handle_input(RtcInput input) {
  State& s = *s_;
  if (s.error) return std::unexpected(*s.error);
  if (auto* timeout = std::get_if<RtcTimeoutInput>(&input)) {
    // Time only moves forward: an input stamped earlier than one already seen uses the later time.
    s.now = std::max(s.now, timeout->at);
    s.ice->handle_timeout(s.now);
    if (s.dtls) {
      auto left = s.dtls->timeout_ms();
      // The DTLS retransmission timer fires only once it is due.
      if (left && *left <= 0) s.dtls->handle_timeout();
    }
  } else {
    auto& r = std::get<RtcReceive>(input);
    s.now = std::max(s.now, r.at);
    if (r.kind == RtcReceive::Kind::Stun) {
      if (auto message = parse_stun(r.bytes))
        s.ice->handle_stun(s.now, r.source, r.bytes, *message);
    } else if (r.kind == RtcReceive::Kind::Dtls && s.dtls && s.ice->knows(r.source)) {
      // Only from an address that passed an ICE check: nobody else may talk DTLS to us.
      s.dtls->handle_datagram(r.bytes);
    }
  }
  s.pump();
  if (s.error) return std::unexpected(*s.error);
  return {};
}

void RtcSession::State::move_sctp_packets() {
  if (!sctp || !dtls) return;
  while (auto packet = sctp->poll_packet()) {
    // Packets polled before DTLS connects are discarded. A send failure records the error, but the
    // remaining packets are still drained.
    if (dtls->state() != DtlsState::Connected) continue;
    if (auto sent = dtls->send(*packet); !sent) fail(sent.error());
  }
}

void RtcSession::State::handle_sctp_event(SctpEvent event) {
  if (auto* message = std::get_if<SctpMessage>(&event)) {
    if (message->ppid == ppid::kDcep) {
      auto dcep = parse_dcep(message->data);
      if (!dcep) return;  // a broken control message closes nothing
      if (auto* open = std::get_if<DcepOpen>(&*dcep)) {
        // Past max_channels an open gets neither an ACK nor a channel. An accepted open is
        // acknowledged before it is recorded, and a repeated open on a known stream replaces its
        // label.
        if (channels.size() >= settings.max_channels) return;
        Bytes ack = write_dcep_ack();
        (void)sctp->send(message->stream, ppid::kDcep, ack);
        channels[message->stream] = open->label;
        events.emplace_back(ChannelOpened{message->stream, open->label});
      }
      // An ACK confirms a channel this side opened; it is already usable.
      return;
    }
    // Data on a stream with no open channel, or data that fails to decode, is dropped.
    if (!channels.contains(message->stream)) return;
    auto decoded = decode_channel_message(message->ppid, std::move(message->data));
    if (!decoded) return;
    events.emplace_back(ChannelData{message->stream, decoded->binary, std::move(decoded->bytes)});
    return;
  }
  if (std::holds_alternative<SctpConnected>(event)) {
    while (!to_open.empty()) {
      auto [id, label] = std::move(to_open.front());
      to_open.pop_front();
      DcepOpen open;
      open.label = label;
      // A channel whose open cannot be sent is dropped without any event.
      if (sctp->send(id, ppid::kDcep, write_dcep_open(open))) {
        channels[id] = label;
        events.emplace_back(ChannelOpened{id, label});
      }
    }
    return;
  }
  if (std::holds_alternative<SctpClosed>(event)) {
    for (const auto& [id, label] : channels) events.emplace_back(ChannelClosed{id});
    channels.clear();
    return;
  }
  if (auto* reset = std::get_if<SctpStreamsReset>(&event)) {
    for (auto id : reset->streams) {
      // Only streams with an open channel are closed and reported; unknown ids are skipped.
      if (channels.erase(id) == 0) continue;
      sctp->reset_stream(id);  // close our half too
      events.emplace_back(ChannelClosed{id});
    }
  }
}

void RtcSession::State::pump() {
  // Repeats rounds while any step moved something, capped at 64 rounds so the call always ends.
  // Each round drains ICE output and state changes, starts DTLS for a client once a pair is
  // nominated, and forwards DTLS datagrams. It then creates and connects SCTP once DTLS connects,
  // feeds decrypted data to SCTP, turns SCTP events into channel events, and sends SCTP packets
  // through DTLS.
  for (int round = 0; round < 64; ++round) {
    if (ice->failure()) return fail(*ice->failure());
    bool progress = false;
    while (auto t = ice->poll_transmit()) {
      out.push_back({t->destination, std::move(t->bytes)});
      progress = true;
    }
    while (auto state = ice->poll_state()) {
      events.emplace_back(IceConnectionChanged{*state});
      progress = true;
    }
    // Only the DTLS client starts the handshake, and only after ICE has nominated a pair.
    if (dtls && dtls_client && ice->nominated() && dtls->state() == DtlsState::Handshaking) {
      dtls->start();
    }
    if (dtls) {
      while (auto d = dtls->poll_datagram()) {
        // With no remote address yet, the datagram is dropped.
        if (auto to = ice->remote_address()) out.push_back({*to, std::move(*d)});
        progress = true;
      }
      if (dtls->state() == DtlsState::Failed) return fail(dtls->error());
      if (dtls->state() == DtlsState::Closed && !channels.empty()) {
        // The peer said goodbye (close_notify): every channel is gone with it.
        for (const auto& [id, label] : channels) events.emplace_back(ChannelClosed{id});
        channels.clear();
        progress = true;
      }
      if (dtls->state() == DtlsState::Connected && !sctp) {
        auto created = SctpAssociation::create(sctp_local_port, sctp_remote_port);
        if (!created) return fail(created.error());
        sctp = std::move(*created);
        if (auto started = sctp->connect(); !started) return fail(started.error());
        progress = true;
      }
      while (auto data = dtls->poll_data()) {
        if (sctp) sctp->handle_packet(*data);
        progress = true;
      }
    }
    if (sctp) {
      while (auto event = sctp->poll_event()) {
        handle_sctp_event(std::move(*event));
        progress = true;
      }
      // Progress is judged by out growing, since move_sctp_packets reports nothing itself.
      std::size_t before = out.size();
      move_sctp_packets();
      if (dtls) {
        while (auto d = dtls->poll_datagram()) {
          if (auto to = ice->remote_address()) out.push_back({*to, std::move(*d)});
        }
      }
      if (out.size() != before) progress = true;
    }
    if (!progress) return;
  }
}

std::expected<RtcOutput, std::string> RtcSession::poll_output() {
  State& s = *s_;
  if (s.error) return std::unexpected(*s.error);
  if (s.out.empty() && s.events.empty()) s.pump();  // packets usrsctp made on its own thread
  if (s.error) return std::unexpected(*s.error);
  // Transmits come before events, and the deadline is reported only when both queues are empty.
  if (!s.out.empty()) {
    RtcTransmit t = std::move(s.out.front());
    s.out.pop_front();
    return t;
  }
  if (!s.events.empty()) {
    RtcEvent e = std::move(s.events.front());
    s.events.pop_front();
    return e;
  }
  Millis at = s.ice->next_timeout(s.now);
  if (s.dtls) {
    // Takes the earlier of the ICE and DTLS deadlines, with an overdue DTLS timer clamped to now.
    // With now at 1000, ICE at 1050 and 20 ms left on DTLS, the result is 1020.
    if (auto left = s.dtls->timeout_ms()) at = std::min(at, s.now + std::max(0L, *left));
  }
  return RtcTimeout{at};
}

bool RtcSession::has_channel(std::uint16_t id) const {
  return s_->channels.contains(id);
}

namespace {

std::expected<void, std::string> write_channel(RtcSession::State& s, std::uint16_t id,
                                               ByteView data, bool binary) {
  // Requires an open channel and a live association. An SCTP send error is returned unchanged and
  // skips the pump.
  if (!s.channels.contains(id) || !s.sctp)
    return std::unexpected(fmt::format("canal de datos {} desconocido", id));
  auto payload = encode_channel_message(data, binary);
  if (auto sent = s.sctp->send(id, payload.ppid, payload.bytes); !sent) return sent;
  s.pump();
  if (s.error) return std::unexpected(*s.error);
  return {};
}

}  // namespace

std::expected<void, std::string> RtcSession::write_text(std::uint16_t id, std::string_view text) {
  return write_channel(*s_, id, as_bytes(text), false);
}

std::expected<void, std::string> RtcSession::write_binary(std::uint16_t id, ByteView bytes) {
  return write_channel(*s_, id, bytes, true);
}

void RtcSession::close_channel(std::uint16_t id) {
  // Unknown ids, or no association yet, do nothing. Closing from this side produces no
  // ChannelClosed event.
  if (!s_->sctp || s_->channels.erase(id) == 0) return;
  s_->sctp->reset_stream(id);
  s_->pump();
}

const std::string& RtcSession::local_fingerprint() const {
  return s_->certificate->fingerprint();
}
IceState RtcSession::ice_state() const {
  return s_->ice->state();
}

}  // namespace mercavo::rtc
