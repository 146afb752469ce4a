/*
 * Serves one tablet connection in a fixed order: the WebSocket handshake, the secret lookup, a
 * fresh nonce, hello, the answer and then ok, all under one deadline counted from the start. Past
 * the challenge, the connection leaves the pending list so the listener can no longer evict it,
 * switches to the larger streaming limits and counts itself as a client while the loop streams.
 * The loop runs pass by pass until the pairing's secret changes, the tablet closes or a read or
 * send fails. At the end the client count drops and the last direct time is stamped.
 */
#include "lan/lan_session.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "base/text.hpp"
#include "lan/tablet_protocol.hpp"

namespace mercavo {

std::expected<void, std::string> serve_lan_websocket(std::shared_ptr<LanShared> lan,
                                                     std::unique_ptr<platform::TcpStream> socket,
                                                     std::uint64_t connection_id,
                                                     platform::RandomSource& random,
                                                     const LanTimings& timings) {
  platform::Clock& clock = *lan->clock;
  const std::int64_t start_ms = clock.steady_ms();
  // Starting at 1000 ms with a 5000 ms limit, the handshake and the answer must both finish by
  // 6000.
  const std::int64_t challenge_deadline = start_ms + timings.challenge_limit.count();
  const std::string peer = socket->peer_address();

  // Bytes read past the handshake are handed to the WebSocket, so a frame that arrived with the
  // request is not lost.
  auto leftover =
      websocket_server_handshake(*socket, clock, challenge_deadline, timings.write_limit);
  if (!leftover) return std::unexpected(fmt::format("handshake: {}", leftover.error()));
  WebSocket ws(*socket, clock, kChallengeLimits, timings.write_limit, std::move(*leftover));

  // Without a pairing, the connection fails before any hello is sent.
  std::optional<std::string> secret = get_lan_secret(*lan);
  if (!secret) return std::unexpected(std::string(kNoLinkText));

  auto nonce = draw_nonce(random);
  if (!nonce) return std::unexpected(nonce.error());
  // Whatever the handshake left of the time limit, but never less than the least wait counted
  // from the hello (taken before it is written: the tablet may answer at once).
  const std::int64_t answer_deadline =
      std::max(challenge_deadline, clock.steady_ms() + timings.min_answer_wait.count());
  if (auto sent = ws.send_text(hello_message(*nonce)); !sent) return std::unexpected(sent.error());

  WebSocket::ReadResult answer = ws.read_message_until(answer_deadline);
  if (answer.status != WebSocket::ReadStatus::Message) {
    return std::unexpected(fmt::format("sin respuesta al reto: {}", answer.error));
  }
  if (answer.message.kind == WsOpcode::Close) {
    return std::unexpected("sin respuesta al reto: la tablet cerró la conexión");
  }
  // Any kind of message is the answer; bytes that are not valid text read as "".
  std::string_view text = answer.message.payload;
  if (answer.message.kind != WsOpcode::Text && to_valid_utf8(text) != text) text = {};
  auto smac = check_challenge_answer(*secret, *nonce, text);
  // A close is started on a wrong answer, but its outcome is ignored; the check's error is what is
  // returned.
  if (!smac) {
    (void)ws.start_close();
    return std::unexpected(smac.error());
  }
  if (auto sent = ws.send_text(ok_message(*smac)); !sent) return std::unexpected(sent.error());

  {
    // Taken off the pending list once ok is sent, so eviction only ever hits connections still in
    // the challenge.
    std::lock_guard lock(lan->pending_peers_mutex);
    retain_other_peers(lan->pending_peers, connection_id);
  }
  ws.set_limits(kStreamingLimits);
  lan->clients.fetch_add(1);
  note_tablet_connection(*lan, peer);
  auto result = run_lan_session_loop(ws, *lan, *secret, timings);
  // Runs whatever the loop returned, so the client count always falls back and the status shows
  // the time since this tablet left.
  lan->clients.fetch_sub(1);
  {
    std::int64_t now = clock.steady_ms();
    std::lock_guard lock(lan->last_direct_mutex);
    lan->last_direct_ms = now;
  }
  return result;
}

std::expected<void, std::string> run_lan_session_loop(WebSocket& ws, LanShared& lan,
                                                      const std::string& session_secret,
                                                      const LanTimings& timings) {
  platform::Clock& clock = *lan.clock;
  TabletStreamer streamer(clock.steady_ms());
  for (;;) {
    // Checked on every pass: a new or removed pairing ends the session as a success after starting
    // a close.
    if (!session_secret_current(lan, session_secret)) {
      (void)ws.start_close();
      return {};
    }
    for (const std::string& message :
         streamer.next_messages(lan, clock.steady_ms(), timings.ping_interval)) {
      if (auto sent = ws.send_text(message); !sent) return std::unexpected(sent.error());
    }
    // Waiting up to timings.pass (25 ms) for a tablet message is what paces the streaming passes.
    WebSocket::ReadResult r = ws.read_message(timings.pass);
    switch (r.status) {
      case WebSocket::ReadStatus::Message:
        if (r.message.kind == WsOpcode::Close) return {};
        break;  // anything else the tablet sends is read and dropped
      case WebSocket::ReadStatus::TimedOut:
        break;
      case WebSocket::ReadStatus::Closed:
        return {};
      case WebSocket::ReadStatus::Failed:
        return std::unexpected(r.error);
    }
  }
}

}  // namespace mercavo
