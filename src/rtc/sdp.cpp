/*
 * Reads SDP text into a SessionDescription and writes this side's answer or offer, dealing only
 * with a WebRTC data-channel section. parse_sdp splits the text into lines and fields. Attributes
 * go into a session scope until the first m= line and into a per-section scope after it. It then
 * picks the first data-channel section and fills the ICE, DTLS and SCTP values from that section's
 * scope, falling back to session level and then to defaults. write_answer mirrors every offered
 * section and turns down all but that one; write_offer writes a single section. Both use the same
 * header and section writer.
 */
#include "rtc/sdp.hpp"

#include <charconv>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/hex.hpp"

namespace mercavo::rtc {
namespace {

// Accepts LF or CRLF endings. A final line break adds no empty line, but a blank line in the
// middle is kept as an empty line, which parse_sdp skips.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Splits on runs of spaces and tabs. Example: the text ' a<tab>b  c ' gives a, b and c, and a
// blank line gives no fields.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// ICE ufrag/pwd characters (RFC 8839 ice-char): letters, digits, '+' and '/'.
bool valid_ice_text(std::string_view text, std::size_t min, std::size_t max) {
  // Both bounds are inclusive; parse_sdp asks for 4 to 256 characters in a ufrag and 22 to 256 in
  // a pwd.
  if (text.size() < min || text.size() > max) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
          c == '/'))
      return false;
  return true;
}

const char* setup_text(DtlsSetup setup) {
  switch (setup) {
    case DtlsSetup::ActPass:
      return "actpass";
    case DtlsSetup::Active:
      return "active";
    case DtlsSetup::Passive:
      return "passive";
  }
  // Reached only for a value outside the enum's named cases.
  return "actpass";
}

const char* type_text(CandidateType type) {
  switch (type) {
    case CandidateType::Host:
      return "host";
    case CandidateType::ServerReflexive:
      return "srflx";
    case CandidateType::PeerReflexive:
      return "prflx";
    case CandidateType::Relay:
      return "relay";
  }
  return "host";
}

}  // namespace

// Writes the attribute value without the a= prefix, always with udp as transport and with no
// trailing extensions, so parse_candidate reads it back unchanged.
std::string candidate_text(const IceCandidate& c) {
  return fmt::format("candidate:{} {} udp {} {} {} typ {}", c.foundation, c.component, c.priority,
                     c.address.ip.text(), c.address.port, type_text(c.type));
}

std::optional<IceCandidate> parse_candidate(std::string_view line) {
  if (line.starts_with("a=")) line.remove_prefix(2);
  if (!line.starts_with("candidate:")) return std::nullopt;
  // After candidate: the fields are foundation, component, transport, priority, address, port, the
  // word typ and the type. At least eight are needed; extra ones are ignored.
  auto f = fields(line.substr(10));
  if (f.size() < 8 || f[6] != "typ") return std::nullopt;
  IceCandidate c;
  c.foundation = std::string(f[0]);
  auto component = number<int>(f[1]);
  auto priority = number<std::uint32_t>(f[3]);
  auto ip = platform::IpAddress::parse(f[4]);
  auto port = number<std::uint16_t>(f[5]);
  // The transport must be udp in any letter case. A component that does not fit in int, or a port
  // above 65535, rejects the line.
  if (!component || !priority || !ip || !port || !equal_ascii_ignoring_case(f[2], "udp"))
    return std::nullopt;
  c.component = *component;
  c.priority = *priority;
  c.address = {*ip, *port};
  if (f[7] == "host")
    c.type = CandidateType::Host;
  else if (f[7] == "srflx")
    c.type = CandidateType::ServerReflexive;
  else if (f[7] == "prflx")
    c.type = CandidateType::PeerReflexive;
  else if (f[7] == "relay")
    c.type = CandidateType::Relay;
  else
    return std::nullopt;
  return c;
}

std::optional<Bytes> parse_fingerprint(std::string_view text) {
  Bytes out;
  std::size_t i = 0;
  // Hex digits come in pairs separated by single colons, with none leading or trailing. Example:
  // AB:CD gets through the loop but yields 2 bytes and fails the size check; ABCD fails at C,
  // which is not a colon.
  while (i < text.size()) {
    if (i + 2 > text.size()) return std::nullopt;
    int hi = hex_digit_value(text[i]), lo = hex_digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    i += 2;
    if (i < text.size()) {
      if (text[i] != ':') return std::nullopt;
      ++i;
      if (i == text.size()) return std::nullopt;
    }
  }
  // Only a 32-byte digest is accepted, the size of a SHA-256 hash.
  if (out.size() != 32) return std::nullopt;
  return out;
}

std::expected<SessionDescription, std::string> parse_sdp(std::string_view text) {
  // Texts over 64 KiB are refused before any parsing.
  if (text.size() > 64 * 1024) return std::unexpected("la descripción SDP es demasiado larga");
  SessionDescription sd;
  // Values found at session level or within one media section; when the chosen section is
  // resolved, its values override the session's.
  struct Scope {
    std::string ufrag, pwd;
    std::optional<Bytes> fingerprint;
    bool fingerprint_other = false;
    std::optional<DtlsSetup> setup;
    std::optional<std::uint16_t> sctp_port;
    std::optional<std::uint64_t> max_message_size;
    std::vector<IceCandidate> candidates;
  };
  Scope session;
  // One scope per m= line, kept at the same index as sd.sections, so media[i] belongs to
  // sections[i].
  std::vector<Scope> media;
  bool saw_version = false;
  for (auto line : split_lines(text)) {
    if (line.empty()) continue;
    if (line.size() < 2 || line[1] != '=')
      return std::unexpected(fmt::format("línea SDP no válida: {}", line.substr(0, 40)));
    char kind = line[0];
    auto value = line.substr(2);
    // The first non-empty line must be exactly v=0, or the whole parse fails.
    if (!saw_version) {
      if (kind != 'v' || value != "0") return std::unexpected("la descripción no empieza por v=0");
      saw_version = true;
      continue;
    }
    if (kind == 'm') {
      auto f = fields(value);
      if (f.size() < 3) return std::unexpected("línea m= incompleta");
      MediaSection section;
      section.media = std::string(f[0]);
      section.protocol = std::string(f[2]);
      for (std::size_t i = 3; i < f.size(); ++i) {
        if (!section.formats.empty()) section.formats += ' ';
        section.formats += f[i];
      }
      // Example: m=application 9 UDP/DTLS/SCTP webrtc-datachannel qualifies, but the same line
      // with extra formats does not, because the formats must equal that single token.
      section.data_channel = f[0] == "application" && f[2] == "UDP/DTLS/SCTP" &&
                             section.formats == "webrtc-datachannel";
      sd.sections.push_back(std::move(section));
      media.emplace_back();
      continue;
    }
    // Lines other than m= and a=, such as o=, c= and t=, are skipped.
    if (kind != 'a') continue;
    // Attributes before the first m= line are session level; later ones belong to the most recent
    // section.
    Scope& scope = media.empty() ? session : media.back();
    auto colon = value.find(':');
    auto name = value.substr(0, colon);
    auto arg = colon == std::string_view::npos ? std::string_view{} : value.substr(colon + 1);
    if (name == "ice-ufrag") {
      scope.ufrag = std::string(arg);
    } else if (name == "ice-pwd") {
      scope.pwd = std::string(arg);
    } else if (name == "ice-lite") {
      sd.ice_lite = true;
    } else if (name == "fingerprint") {
      auto f = fields(arg);
      if (f.size() == 2 && equal_ascii_ignoring_case(f[0], "sha-256")) {
        auto digest = parse_fingerprint(f[1]);
        // A sha-256 fingerprint that fails to parse is an error at once. Other hash names only
        // mark fingerprint_other, which picks the error message at the end.
        if (!digest) return std::unexpected("huella sha-256 no válida");
        scope.fingerprint = std::move(*digest);
      } else {
        scope.fingerprint_other = true;
      }
    } else if (name == "setup") {
      if (arg == "actpass")
        scope.setup = DtlsSetup::ActPass;
      else if (arg == "active")
        scope.setup = DtlsSetup::Active;
      else if (arg == "passive")
        scope.setup = DtlsSetup::Passive;
      else
        return std::unexpected(fmt::format("a=setup no válido: {}", arg.substr(0, 20)));
    } else if (name == "mid" && !media.empty()) {
      // A mid seen before any m= line is ignored.
      sd.sections.back().mid = std::string(arg);
    } else if (name == "sctp-port") {
      auto port = number<std::uint16_t>(arg);
      if (!port || *port == 0) return std::unexpected("a=sctp-port no válido");
      scope.sctp_port = *port;
    } else if (name == "max-message-size") {
      auto size = number<std::uint64_t>(arg);
      if (!size) return std::unexpected("a=max-message-size no válido");
      scope.max_message_size = *size;
    } else if (name == "candidate") {
      // The whole value is passed so parse_candidate finds candidate: at its start. Lines that
      // fail to parse, or whose component is not 1, are dropped without an error.
      if (auto c = parse_candidate(value); c && c->component == 1) scope.candidates.push_back(*c);
    }
  }
  if (!saw_version) return std::unexpected("descripción SDP vacía");
  // The first data-channel section is the one used; any later ones stay in sections but are
  // ignored.
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < sd.sections.size(); ++i)
    if (sd.sections[i].data_channel) {
      found = i;
      break;
    }
  if (!found)
    return std::unexpected("la oferta no trae canal de datos (UDP/DTLS/SCTP webrtc-datachannel)");
  sd.data_section = *found;
  const Scope& m = media[*found];
  sd.ice_ufrag = !m.ufrag.empty() ? m.ufrag : session.ufrag;
  sd.ice_pwd = !m.pwd.empty() ? m.pwd : session.pwd;
  if (!valid_ice_text(sd.ice_ufrag, 4, 256))
    return std::unexpected("falta a=ice-ufrag o no es válido");
  if (!valid_ice_text(sd.ice_pwd, 22, 256))
    return std::unexpected("falta a=ice-pwd o no es válido");
  // A media-level fingerprint wins over the session one. With neither, the error says whether
  // another hash was offered.
  const auto& fp = m.fingerprint ? m.fingerprint : session.fingerprint;
  if (!fp)
    return std::unexpected(m.fingerprint_other || session.fingerprint_other
                               ? "la huella del certificado no es sha-256"
                               : "falta a=fingerprint");
  sd.fingerprint = *fp;
  // Defaults when neither scope sets a value: actpass, SCTP port 5000 and a max message size of
  // 65536.
  sd.setup = m.setup.value_or(session.setup.value_or(DtlsSetup::ActPass));
  sd.sctp_port = m.sctp_port.value_or(session.sctp_port.value_or(5000));
  sd.max_message_size = m.max_message_size.value_or(session.max_message_size.value_or(65536));
  // Media-level candidates come first, then session-level ones.
  sd.candidates = m.candidates;
  sd.candidates.insert(sd.candidates.end(), session.candidates.begin(), session.candidates.end());
  return sd;
}

namespace {

void write_data_section(std::string& out, std::string_view mid, const LocalDescription& local) {
  // With no candidates the m= port is 9 and the c= line uses a default-constructed address.
  platform::SocketAddress first =
      local.candidates.empty() ? platform::SocketAddress{} : local.candidates.front().address;
  out += fmt::format("m=application {} UDP/DTLS/SCTP webrtc-datachannel\r\n",
                     local.candidates.empty() ? 9 : first.port);
  out += fmt::format("c=IN {} {}\r\n", first.ip.v6 ? "IP6" : "IP4", first.ip.text());
  out += fmt::format("a=mid:{}\r\n", mid);
  out += fmt::format("a=ice-ufrag:{}\r\na=ice-pwd:{}\r\n", local.ice_ufrag, local.ice_pwd);
  out += fmt::format("a=fingerprint:sha-256 {}\r\n", local.fingerprint);
  out += fmt::format("a=setup:{}\r\n", setup_text(local.setup));
  out += fmt::format("a=sctp-port:{}\r\na=max-message-size:{}\r\n", local.sctp_port,
                     local.max_message_size);
  for (const auto& c : local.candidates) out += fmt::format("a={}\r\n", candidate_text(c));
  // Every local candidate is listed above, so the section closes with end-of-candidates.
  out += "a=end-of-candidates\r\n";
}

std::string header(const LocalDescription& local, std::string_view bundle) {
  // The session version is fixed at 2, and BUNDLE names only the mid it is given.
  return fmt::format(
      "v=0\r\no=- {} 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE {}\r\n"
      "a=msid-semantic: WMS\r\n",
      local.session_id, bundle);
}

}  // namespace

std::string write_answer(const SessionDescription& offer, const LocalDescription& local) {
  // Precondition: the offer comes from parse_sdp, so data_section indexes a data-channel section.
  const auto& data = offer.sections[offer.data_section];
  std::string out = header(local, data.mid);
  // Writes one m= line per offered section, in the offer's order. Only the data section gets the
  // full local description; the others are written with port 0 and inactive.
  for (std::size_t i = 0; i < offer.sections.size(); ++i) {
    const auto& s = offer.sections[i];
    if (i == offer.data_section) {
      write_data_section(out, s.mid, local);
      continue;
    }
    // Refused: the stack carries no media.
    out += fmt::format("m={} 0 {} {}\r\nc=IN IP4 0.0.0.0\r\n", s.media, s.protocol, s.formats);
    // A section without a mid gets no a=mid line.
    if (!s.mid.empty()) out += fmt::format("a=mid:{}\r\n", s.mid);
    out += "a=inactive\r\n";
  }
  return out;
}

std::string write_offer(const LocalDescription& local) {
  // The offer's single section uses mid 0, which is also the only name in the BUNDLE group.
  std::string out = header(local, "0");
  write_data_section(out, "0", local);
  return out;
}

}  // namespace mercavo::rtc
