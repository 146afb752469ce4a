/*
 * Checks the WebSocket codec: the handshake accept value, parsing of the client's upgrade request,
 * the server's frame encoding and the incremental decoder. The test-side frame() builder makes
 * client frames with a chosen first byte, mask and length form. Those bytes go to WsDecoder, whose
 * next() yields an error, no message yet, or a message. The decoder tests cover faults that end
 * decoding for good, reassembly of fragments with control frames between them across feeds of any
 * size, and raised size limits.
 */
#include "lan/websocket_codec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace mercavo {
namespace {

// A client frame with the given first byte, masked with a fixed key unless `masked` is false.
std::string frame(std::uint8_t first, std::string_view payload, bool masked = true,
                  int length_form = 0) {
  // The first byte carries FIN, the reserved bits and the opcode exactly as passed, so faulty
  // headers can be built.
  std::string f(1, static_cast<char>(first));
  std::uint8_t bit = masked ? 0x80 : 0;
  std::size_t n = payload.size();
  // A length_form of 0 picks the shortest form, 126 forces the 16-bit form and 127 the 64-bit
  // form; for example, 2 bytes of payload with 127 still get eight length bytes.
  if (length_form == 0 && n < 126) {
    f.push_back(static_cast<char>(bit | n));
  } else if (length_form <= 126 && n <= 0xffff) {
    f.push_back(static_cast<char>(bit | 126));
    f.push_back(static_cast<char>(n >> 8));
    f.push_back(static_cast<char>(n & 0xff));
  } else {
    f.push_back(static_cast<char>(bit | 127));
    // The 64-bit length is written most significant byte first.
    for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<char>((std::uint64_t{n} >> s) & 0xff));
  }
  const char key[4] = {'\x0f', '\x1e', '\x2d', '\x3c'};
  if (masked) f.append(key, 4);
  // Each payload byte is XORed with the key byte at its position modulo 4.
  for (std::size_t i = 0; i < n; ++i) f.push_back(masked ? payload[i] ^ key[i % 4] : payload[i]);
  return f;
}

TEST(WebSocketCodec, AcceptValueOfTheRfcExample) {
  EXPECT_EQ(websocket_accept_value("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketCodec, HandshakeRequestTable) {
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const std::string good_headers =
      "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n" + key;
  struct Case {
    const char* name;
    std::string request;
    std::optional<std::string> error;  // none: accepted
  };
  // Header names and the Upgrade value match in any case, Connection may list several tokens,
  // spaces around the key are trimmed, and HTTP/1.0 passes as a 1.x version. Each of these fails
  // with its own text: HEAD, HTTP/2, no upgrade token in Connection, a missing, short or repeated
  // key, and a line with no colon.
  const Case cases[] = {
      {"plain", "GET / HTTP/1.1\r\n" + good_headers + "\r\n", std::nullopt},
      {"any path, names in any case, token lists",
       "GET /x?y=1 HTTP/1.1\r\nuPgRaDe: WebSocket\r\nconnection: keep-alive, upgrade\r\n"
       "SEC-WEBSOCKET-VERSION: 13\r\nsec-websocket-key:   dGhlIHNhbXBsZSBub25jZQ==  \r\n\r\n",
       std::nullopt},
      {"HEAD", "HEAD / HTTP/1.1\r\n" + good_headers + "\r\n",
       "la solicitud no es un GET de HTTP/1.1"},
      {"HTTP/1.0 is a 1.x", "GET / HTTP/1.0\r\n" + good_headers + "\r\n", std::nullopt},
      {"HTTP/2", "GET / HTTP/2.0\r\n" + good_headers + "\r\n",
       "la solicitud no es un GET de HTTP/1.1"},
      {"no connection token",
       "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive\r\n"
       "Sec-WebSocket-Version: 13\r\n" +
           key + "\r\n",
       "falta Connection: Upgrade"},
      {"no key",
       "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Version: 13\r\n\r\n",
       "falta Sec-WebSocket-Key"},
      {"short key",
       "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: abc\r\n\r\n",
       "Sec-WebSocket-Key no válida"},
      {"two keys", "GET / HTTP/1.1\r\n" + good_headers + key + "\r\n",
       "Sec-WebSocket-Key repetida"},
      {"header without colon", "GET / HTTP/1.1\r\nbroken\r\n" + good_headers + "\r\n",
       "cabecera HTTP mal formada"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_handshake_request(c.request);
    if (c.error) {
      ASSERT_FALSE(parsed) << c.name;
      EXPECT_EQ(parsed.error(), *c.error) << c.name;
    } else {
      // parse returns an error, an empty result for an incomplete head, or the parsed request;
      // both layers must be set here.
      ASSERT_TRUE(parsed && *parsed) << c.name << ": " << (parsed ? "" : parsed.error());
      EXPECT_EQ((*parsed)->key, "dGhlIHNhbXBsZSBub25jZQ==") << c.name;
      // head_size spans the whole head including its blank line, which is all of each request
      // here.
      EXPECT_EQ((*parsed)->head_size, c.request.size()) << c.name;
    }
  }
  // Incomplete heads wait for more, up to the limit.
  auto partial = parse_handshake_request("GET / HTTP/1.1\r\nUpgrade: web");
  // No blank line yet: not an error, just no request.
  ASSERT_TRUE(partial);
  EXPECT_FALSE(*partial);
  // A head the size of the limit that still has no end is refused rather than awaited.
  EXPECT_FALSE(parse_handshake_request(std::string(kHandshakeRequestLimit, 'a')));
}

TEST(WebSocketCodec, ServerFramesUseTheShortestLengthForm) {
  // Server frames are unmasked with FIN set: 0x81 is final text, 0x88 final close, and the second
  // byte is the bare length.
  EXPECT_EQ(encode_ws_frame(WsOpcode::Text, "hi"), std::string("\x81\x02hi", 4));
  EXPECT_EQ(encode_ws_frame(WsOpcode::Close, ""), std::string("\x88\x00", 2));
  // 125 bytes still fit the one-byte length: 2 header bytes plus 125.
  EXPECT_EQ(encode_ws_frame(WsOpcode::Text, std::string(125, 'a')).size(), 127u);
  std::string f126 = encode_ws_frame(WsOpcode::Text, std::string(126, 'a'));
  // 126 needs the 16-bit form: marker 126, then 0x007e.
  EXPECT_EQ(f126.substr(0, 4), std::string("\x81\x7e\x00\x7e", 4));
  std::string f64k = encode_ws_frame(WsOpcode::Binary, std::string(65536, 'a'));
  // 65536 exceeds 16 bits, so marker 127 is followed by eight bytes giving 0x10000.
  EXPECT_EQ(f64k.substr(0, 10), std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10));
}

TEST(WebSocketCodec, DecoderFaultTable) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // 0x89 and 0x09 are pings, and control frames must be final and at most 125 bytes. The huge
  // length is refused from the header alone, before any mask or payload arrives. The message limit
  // is checked against the sum of fragments, here 4000 plus 100.
  const Case cases[] = {
      {"unmasked", frame(0x81, "a", false), "trama del cliente sin máscara"},
      {"reserved bit", frame(0xC1, "a"), "trama con bits reservados activos"},
      {"opcode 3", frame(0x83, "a"), "código de trama desconocido (3)"},
      {"opcode 11", frame(0x8B, "a"), "código de trama desconocido (11)"},
      {"control not final", frame(0x09, "a"), "trama de control fragmentada o de más de 125 bytes"},
      {"control of 126 bytes", frame(0x89, std::string(126, 'a')),
       "trama de control fragmentada o de más de 125 bytes"},
      {"continuation first", frame(0x80, "a"), "continuación sin mensaje empezado"},
      {"new message inside another", frame(0x01, "a") + frame(0x81, "b"),
       "mensaje nuevo antes de terminar el anterior"},
      {"frame over the limit", frame(0x81, std::string(4097, 'a')),
       "trama demasiado grande (4097 bytes; límite 4096)"},
      {"huge 64-bit length", std::string("\x81\xff\x7f\xff\xff\xff\xff\xff\xff\xff", 10),
       "trama demasiado grande (9223372036854775807 bytes; límite 4096)"},
      {"fragments over the message limit",
       frame(0x01, std::string(4000, 'a')) + frame(0x80, std::string(100, 'a')),
       "mensaje demasiado grande (más de 4096 bytes)"},
      {"text not UTF-8", frame(0x81, "\xc3("), "mensaje de texto que no es UTF-8 válido"},
      {"close with one byte", frame(0x88, "x"), "trama de cierre no válida"},
  };
  for (const Case& c : cases) {
    WsDecoder decoder;
    decoder.feed(c.bytes);
    // Messages before the fault (the unfinished one's first fragment) come out first.
    auto r = decoder.next();
    // next() may yield a message or no message before the fault; up to four more calls reach it.
    for (int i = 0; i < 4 && r && *r; ++i) r = decoder.next();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_FALSE(decoder.next()) << c.name << ": a failed decoder stays failed";
  }
}

TEST(WebSocketCodec, DecoderReassemblesAcrossPiecesOfAnySize) {
  // A ping sits between the fragments of a text message and comes out first, since it is complete
  // before the text is; the ñ frame uses the 64-bit length form.
  const std::string bytes = frame(0x01, "hol") + frame(0x89, "p") + frame(0x00, "a ") +
                            frame(0x80, "mundo") + frame(0x82, std::string("\x00\xff", 2)) +
                            frame(0x81, "ñ", true, 127) + frame(0x88, "");
  // Step 1 splits even the headers and mask keys byte by byte; step 1000 feeds everything at once.
  for (std::size_t step : {1u, 2u, 3u, 7u, 1000u}) {
    WsDecoder decoder;
    std::vector<WsMessage> got;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      decoder.feed(std::string_view(bytes).substr(at, step));
      while (auto m = decoder.next()) {
        // An empty result means the decoder needs more bytes, so the loop moves on to the next
        // piece.
        if (!*m) break;
        got.push_back(**m);
      }
    }
    ASSERT_EQ(got.size(), 5u) << step;
    EXPECT_EQ(got[0].kind, WsOpcode::Ping);
    EXPECT_EQ(got[0].payload, "p");
    EXPECT_EQ(got[1].kind, WsOpcode::Text);
    EXPECT_EQ(got[1].payload, "hola mundo");
    EXPECT_EQ(got[2].kind, WsOpcode::Binary);
    EXPECT_EQ(got[2].payload, std::string("\x00\xff", 2));
    EXPECT_EQ(got[3].payload, "ñ");  // a non-minimal length form is read as it is
    EXPECT_EQ(got[4].kind, WsOpcode::Close);
  }
}

TEST(WebSocketCodec, RaisedLimitsTakeLargerMessages) {
  WsDecoder decoder;
  // Both limits raised to 65536 let a 65536-byte text frame through.
  decoder.set_limits({65536, 65536});
  decoder.feed(frame(0x81, std::string(65536, 'z')));
  auto m = decoder.next();
  ASSERT_TRUE(m && *m);
  EXPECT_EQ((*m)->payload.size(), 65536u);
  decoder.feed(frame(0x81, std::string(65537, 'z')));
  // One byte more is refused.
  EXPECT_FALSE(decoder.next());
}

}  // namespace
}  // namespace mercavo
