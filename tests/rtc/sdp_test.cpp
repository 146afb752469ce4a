/*
 * Checks the SDP parser and answer writer against a browser-shaped data-channel offer built by
 * browser_offer. Refusal cases remove or alter one line of that offer and expect parse_sdp to fail
 * with an error containing a given fragment. Answer tests parse an offer, fill a LocalDescription,
 * look for exact lines in write_answer's text and then parse the answer back. Session-level
 * attributes, offers with bare line feeds, IPv6 candidates and single candidate lines are checked
 * on their own.
 */
#include <gtest/gtest.h>

#include "rtc/sdp.hpp"

namespace mercavo::rtc {
namespace {

// The shape of a browser's data-channel offer (LF line ends are joined with CR LF below).
std::string browser_offer(std::string_view extra = "") {
  // The offer has one m=application section with two host candidates: an IPv4 one, and one named
  // by a .local host that parse_sdp is expected to drop. extra is appended after the last line,
  // before the line ends are converted.
  std::string lines =
      "v=0\n"
      "o=- 4611731400430051336 2 IN IP4 127.0.0.1\n"
      "s=-\n"
      "t=0 0\n"
      "a=group:BUNDLE 0\n"
      "a=extmap-allow-mixed\n"
      "a=msid-semantic: WMS\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\n"
      "c=IN IP4 0.0.0.0\n"
      "a=candidate:2999745851 1 udp 2122260223 192.168.1.20 56143 typ host generation 0 "
      "network-id 1\n"
      "a=candidate:1467250027 1 udp 2122194687 3b1c1c6e-0e8f-4c4a-a6ff-5e0a9d3b1c1d.local 50403 "
      "typ host generation 0\n"
      "a=ice-ufrag:Fh3X\n"
      "a=ice-pwd:hQ6y7Xk0w0aH1n4Jm2pQk9Zr\n"
      "a=ice-options:trickle\n"
      "a=fingerprint:sha-256 "
      "0F:74:31:25:CB:A2:13:EC:28:6F:6D:2C:61:FF:5D:C2:BC:B9:DB:3D:98:14:8D:1A:BB:EA:33:0C:A4:"
      "60:A8:8E\n"
      "a=setup:actpass\n"
      "a=mid:0\n"
      "a=sctp-port:5000\n"
      "a=max-message-size:262144\n";
  lines += extra;
  std::string out;
  // Every LF becomes CR LF. LineFeedOnlyOffersAreRead strips the CRs again to check the other
  // form.
  for (char c : lines) {
    if (c == '\n')
      out += "\r\n";
    else
      out += c;
  }
  return out;
}

TEST(Sdp, ReadsABrowserOffer) {
  auto offer = parse_sdp(browser_offer());
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->ice_ufrag, "Fh3X");
  EXPECT_EQ(offer->ice_pwd, "hQ6y7Xk0w0aH1n4Jm2pQk9Zr");
  EXPECT_EQ(offer->setup, DtlsSetup::ActPass);
  EXPECT_EQ(offer->sctp_port, 5000);
  EXPECT_EQ(offer->max_message_size, 262144u);
  // The fingerprint text is 32 colon-separated hex pairs. parse_sdp returns them as raw bytes,
  // first 0x0F and last 0x8E as written.
  ASSERT_EQ(offer->fingerprint.size(), 32u);
  EXPECT_EQ(offer->fingerprint[0], 0x0F);
  EXPECT_EQ(offer->fingerprint[31], 0x8E);
  ASSERT_EQ(offer->candidates.size(), 1u);  // the .local name is no address
  EXPECT_EQ(offer->candidates[0].address.text(), "192.168.1.20:56143");
  EXPECT_EQ(offer->candidates[0].priority, 2122260223u);
  // data_section is an index into sections, pointing at the application section whose mid is 0.
  EXPECT_EQ(offer->sections[offer->data_section].mid, "0");
}

TEST(Sdp, RefusesOffersItCannotAnswer) {
  struct Case {
    std::string text;
    std::string error_part;
  };
  // Removes the first line starting with the given text, together with its CR LF. The erase length
  // runs from the line's start to two past the next CR.
  auto without = [](std::string_view line) {
    std::string t = browser_offer();
    auto at = t.find(line);
    t.erase(at, t.find("\r\n", at) + 2 - at);
    return t;
  };
  // Each case expects a failure whose text contains error_part. The cases are: an empty text, text
  // that is no SDP, each required ICE or fingerprint line removed, a transport that is no data
  // channel, a sha-1 fingerprint, a non-hex digit in the fingerprint, an SCTP port above 65535,
  // and an unknown setup role.
  const Case cases[] = {
      {"", "vacía"},
      {"hola", "no válida"},
      {without("a=ice-ufrag"), "a=ice-ufrag"},
      {without("a=ice-pwd"), "a=ice-pwd"},
      {without("a=fingerprint"), "a=fingerprint"},
      {[] {
         std::string t = browser_offer();
         t.replace(t.find("UDP/DTLS/SCTP"), 13, "RTP/SAVPF");
         return t;
       }(),
       "canal de datos"},
      {[] {
         std::string t = browser_offer();
         t.replace(t.find("sha-256"), 7, "sha-1");
         return t;
       }(),
       "sha-256"},
      {[] {
         std::string t = browser_offer();
         // G is no hex digit, so the fingerprint bytes cannot be read.
         t.replace(t.find("0F:74"), 5, "0G:74");
         return t;
       }(),
       "huella"},
      {browser_offer("a=sctp-port:70000\r\n"), "sctp-port"},
      {browser_offer("a=setup:sideways\r\n"), "a=setup"},
  };
  for (const auto& c : cases) {
    auto r = parse_sdp(c.text);
    // ASSERT stops at the first case that parses, printing its fragment to identify it.
    ASSERT_FALSE(r) << c.error_part;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
}

TEST(Sdp, AnswerAcceptsTheDataSectionAndRefusesMedia) {
  std::string text = browser_offer();
  // 16 is the length of "a=group:BUNDLE 0". The offer now bundles mids 0 and 1, and gains an audio
  // section with mid 1.
  text.replace(text.find("a=group:BUNDLE 0"), 16, "a=group:BUNDLE 0 1");
  text += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\n";
  auto offer = parse_sdp(text);
  ASSERT_TRUE(offer) << offer.error();
  LocalDescription local;
  local.ice_ufrag = "abcd1234";
  local.ice_pwd = "abcdefghijklmnopqrstuvwx";
  // fingerprint_text turns 32 bytes of 0xAB into colon-hex form. back->fingerprint below checks
  // that the round trip yields the same bytes.
  local.fingerprint = fingerprint_text(Bytes(32, 0xAB));
  local.setup = DtlsSetup::Passive;
  IceCandidate host;
  host.address = {*platform::IpAddress::parse("10.0.0.5"), 40123};
  host.priority = 2130706431;
  local.candidates = {host};
  std::string answer = write_answer(*offer, local);
  // The answer's BUNDLE names only mid 0. The audio section is answered with port 0, and the
  // application section takes the local candidate's port 40123.
  EXPECT_NE(answer.find("a=group:BUNDLE 0\r\n"), std::string::npos);
  EXPECT_NE(answer.find("m=application 40123 UDP/DTLS/SCTP webrtc-datachannel\r\n"),
            std::string::npos);
  EXPECT_NE(answer.find("m=audio 0 UDP/TLS/RTP/SAVPF 111\r\n"), std::string::npos);
  EXPECT_NE(answer.find("a=setup:passive\r\n"), std::string::npos);
  // Candidate lines are written with foundation 1, component 1 and the candidate's own priority.
  EXPECT_NE(answer.find("a=candidate:1 1 udp 2130706431 10.0.0.5 40123 typ host\r\n"),
            std::string::npos);
  // The answer never declares ice-lite.
  EXPECT_EQ(answer.find("ice-lite"), std::string::npos);
  // The answer reads back as a description with the same values.
  auto back = parse_sdp(answer);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->ice_ufrag, "abcd1234");
  EXPECT_EQ(back->fingerprint, Bytes(32, 0xAB));
  EXPECT_EQ(back->setup, DtlsSetup::Passive);
  ASSERT_EQ(back->candidates.size(), 1u);
  EXPECT_EQ(back->candidates[0].address, host.address);
}

TEST(Sdp, SessionLevelValuesApplyToTheSection) {
  // ufrag, pwd, fingerprint and setup appear only at session level, before the m= line. parse_sdp
  // must apply them to the section, and it takes the non-numeric mid "data" as it stands.
  std::string text =
      "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=ice-ufrag:abcd\r\n"
      "a=ice-pwd:0123456789012345678901\r\na=fingerprint:sha-256 " +
      fingerprint_text(Bytes(32, 1)) +
      "\r\na=setup:passive\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:data\r\n";
  auto offer = parse_sdp(text);
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->ice_ufrag, "abcd");
  EXPECT_EQ(offer->setup, DtlsSetup::Passive);
  EXPECT_EQ(offer->sections[0].mid, "data");
}

TEST(Sdp, LineFeedOnlyOffersAreRead) {
  std::string text = browser_offer();
  std::string lf;
  for (char c : text)
    if (c != '\r') lf += c;
  auto offer = parse_sdp(lf);
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->ice_pwd, "hQ6y7Xk0w0aH1n4Jm2pQk9Zr");
}

TEST(Sdp, AnswerOnAnIpv6Address) {
  auto offer = parse_sdp(browser_offer());
  ASSERT_TRUE(offer);
  LocalDescription local;
  local.ice_ufrag = "abcd";
  local.ice_pwd = "0123456789012345678901";
  local.fingerprint = fingerprint_text(Bytes(32, 1));
  IceCandidate host;
  host.address = {*platform::IpAddress::parse("2001:db8::1"), 5000};
  local.candidates = {host};
  auto answer = write_answer(*offer, local);
  // With an IPv6 host candidate the connection line switches to IP6, and the candidate line
  // carries the address unbracketed, followed by port 5000.
  EXPECT_NE(answer.find("c=IN IP6 2001:db8::1\r\n"), std::string::npos);
  EXPECT_NE(answer.find(" 2001:db8::1 5000 typ host\r\n"), std::string::npos);
}

TEST(Sdp, CandidateLines) {
  // The transport is matched regardless of case, so "UDP" is accepted.
  auto c = parse_candidate("a=candidate:1 1 UDP 2130706431 2001:db8::5 5000 typ host");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->address.ip.v6);
  // Refused in turn: a TCP candidate, a .local host name, a line without typ, and port 99999,
  // which is beyond 16 bits.
  EXPECT_FALSE(
      parse_candidate("a=candidate:1 1 tcp 2130706431 10.0.0.1 9 typ host tcptype active"));
  EXPECT_FALSE(parse_candidate("a=candidate:1 1 udp 1 x.local 5000 typ host"));
  EXPECT_FALSE(parse_candidate("a=candidate:1 1 udp 1 10.0.0.1 5000"));
  EXPECT_FALSE(parse_candidate("a=candidate:1 1 udp 1 10.0.0.1 99999 typ host"));
}

}  // namespace
}  // namespace mercavo::rtc
