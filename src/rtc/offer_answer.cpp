/*
 * Answers one WebRTC offer end to end and filters the offer's candidate lines. answer_rtc_offer
 * takes a place in the shared session counter, binds a UDP socket in the sessions' port range, and
 * builds the answering session with that socket as its host candidate. It then accepts the
 * filtered offer and sends the answer through the backend RPC. Only after the backend accepts the
 * answer do the session, socket, LAN secret and place move into a body run on its own thread. Any
 * earlier return drops the SessionPlace and gives the place back.
 */
#include "rtc/offer_answer.hpp"

#include <thread>

#include <fmt/format.h>

#include "base/text.hpp"
#include "lan/tablet_ports.hpp"
#include "records/json_writer.hpp"
#include "rtc/data_channel_session.hpp"
#include "rtc/sdp.hpp"

namespace mercavo {
namespace {

constexpr std::string_view kCandidatePrefix = "a=candidate:";

// Fields separated by runs of Unicode white space.
std::vector<std::string_view> white_space_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = std::string_view::npos;
  std::size_t at = 0;
  while (at < text.size()) {
    auto c = decode_utf8_at(text, at);
    // Stepping at least one byte keeps the loop moving even when the decoder reports a zero size.
    // The fields are views into text and live only as long as text does.
    std::size_t width = std::max<std::size_t>(1, c.size);
    if (is_white_space(c.value)) {
      if (start != std::string_view::npos) fields.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
    at += width;
  }
  if (start != std::string_view::npos) fields.push_back(text.substr(start));
  return fields;
}

// Holds a place among the running sessions; the place is given back when dropped.
class SessionPlace {
 public:
  explicit SessionPlace(std::shared_ptr<std::atomic<std::size_t>> count)
      : count_(std::move(count)) {}
  // A moved-from place holds no counter, so only the last holder gives the place back. Assignment
  // is deleted, so a held place is never overwritten.
  SessionPlace(SessionPlace&& other) noexcept : count_(std::move(other.count_)) {}
  SessionPlace& operator=(SessionPlace&&) = delete;
  ~SessionPlace() {
    if (count_) count_->fetch_sub(1);
  }

 private:
  std::shared_ptr<std::atomic<std::size_t>> count_;
};

// A socket on the first port of the sessions' range that is free on `address`: the firewall
// lets the tablet in on those ports only. A port something else holds is skipped; any other
// failure is the system's.
std::expected<std::unique_ptr<platform::UdpSocket>, std::string> bind_in_range(
    platform::UdpNetwork& udp, const platform::IpAddress& address) {
  // Ports are tried from kRtcFirstPort upward. A port in use moves on to the next one; any other
  // bind error ends the search at once.
  for (unsigned port = kRtcFirstPort; port <= kRtcLastPort; ++port) {
    auto socket = udp.bind({address, static_cast<std::uint16_t>(port)});
    if (socket) return std::move(*socket);
    if (!socket.error().in_use) return std::unexpected(fmt::format("UDP: {}", socket.error().text));
  }
  return std::unexpected(
      fmt::format("los puertos UDP {} a {} están ocupados", kRtcFirstPort, kRtcLastPort));
}

// Builds compact JSON parameters for connector_rtc_answer; the capacity hint is the answer's
// length plus 128 for the names, id and token.
std::string answer_params(std::string_view answer, std::int64_t id, std::string_view token) {
  JsonWriter w(JsonStyle::Compact, answer.size() + 128);
  w.begin_object();
  w.member_text("p_answer", answer);
  w.member_i64("p_id", id);
  w.member_text("p_token", token);
  w.end_object();
  return w.take();
}

}  // namespace

// After the prefix the fields are foundation, component, transport, priority and address, so index
// 4 is the connection address. Lines without the prefix always stay.
bool parse_candidate_line(std::string_view line) {
  if (line.size() < kCandidatePrefix.size() || !line.starts_with(kCandidatePrefix)) return true;
  auto fields = white_space_fields(line.substr(kCandidatePrefix.size()));
  if (fields.size() < 5) return false;
  return platform::IpAddress::parse(fields[4]).has_value();
}

std::string filter_offer_candidates(std::string_view offer) {
  std::string out;
  out.reserve(offer.size());
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    // Pieces are split only at CR LF, so a bare LF stays inside a piece. A dropped line takes its
    // separator with it. For example, "v=0\r\na=candidate:1 1 udp 9 h.local 5\r\n" gives the
    // pieces "v=0", the candidate and a final empty piece, and the output is "v=0\r\n".
    auto end = offer.find("\r\n", start);
    auto piece =
        offer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (parse_candidate_line(piece)) {
      if (!first) out += "\r\n";
      out += piece;
      first = false;
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return out;
}

std::expected<void, std::string> answer_rtc_offer(std::shared_ptr<LanShared> lan,
                                                  const platform::IpAddress& address,
                                                  std::string_view offer, std::string token,
                                                  std::int64_t id, const RtcServices& services) {
  auto secret = get_lan_secret(*lan);
  if (!secret) return std::unexpected("sin secreto del vínculo");

  // A place among the running sessions, kept by the session thread until it ends.
  if (services.live_sessions->fetch_add(1) >= services.max_sessions) {
    services.live_sessions->fetch_sub(1);
    return std::unexpected(
        fmt::format("hay demasiadas conexiones WebRTC abiertas (máximo {}); se ignora la oferta",
                    services.max_sessions));
  }
  // The place is already counted; from here every early return destroys it, which gives the place
  // back.
  SessionPlace place(services.live_sessions);

  auto socket = bind_in_range(*services.udp, address);
  if (!socket) return std::unexpected(socket.error());
  auto bound = (*socket)->local_address();
  if (!bound) return std::unexpected(bound.error());

  rtc::RtcSettings stack = services.stack;
  stack.random = services.random;
  auto session = rtc::RtcSession::create(services.clock->steady_ms(), std::move(stack));
  if (!session) return std::unexpected(session.error());
  auto candidate = rtc::RtcSession::host_candidate(*bound, "udp");
  if (!candidate) return std::unexpected(fmt::format("candidato: {}", candidate.error()));
  if (auto added = session->add_local_candidate(*candidate); !added)
    return std::unexpected(fmt::format("candidato: {}", added.error()));

  auto parsed = rtc::parse_sdp(filter_offer_candidates(offer));
  if (!parsed) return std::unexpected(fmt::format("oferta: {}", parsed.error()));
  auto answer = session->accept_offer(*parsed);
  if (!answer) return std::unexpected(fmt::format("respuesta: {}", answer.error()));

  // The answer goes out, with an 8-second bound, before any session thread exists.
  auto reply = call_backend_rpc(services.backend, "connector_rtc_answer",
                                answer_params(*answer, id, token), std::chrono::seconds(8));
  if (!reply) return std::unexpected(format_rpc_error(reply.error()));
  // A reply object with an "error" member counts as refusal, and its JSON text becomes the error;
  // any other reply counts as accepted.
  if (reply->is_object()) {
    if (auto error = reply->find("error"); error != reply->end())
      return std::unexpected(error->dump());
  }

  // Everything the session needs moves into a mutable body. The place rides along, so the count
  // drops only when the body itself is destroyed.
  auto body = [session = std::move(*session), socket = std::move(*socket), lan = std::move(lan),
               secret = std::move(*secret), place = std::move(place),
               services = services]() mutable {
    run_rtc_session(std::move(session), std::move(socket), std::move(lan), std::move(secret),
                    services);
  };
  // When start_thread is set it decides how the body runs; otherwise a detached std::thread runs
  // it.
  if (services.start_thread)
    services.start_thread(std::move(body));
  else
    std::thread(std::move(body)).detach();
  return {};
}

}  // namespace mercavo
