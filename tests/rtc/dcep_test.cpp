/*
 * Checks the data channel establishment messages and payload identifiers: an open message written
 * by write_dcep_open must parse back field for field through parse_dcep. Malformed messages must
 * be refused rather than half-read. decode_channel_message and encode_channel_message must map
 * each identifier to text, binary or empty.
 */
#include <gtest/gtest.h>

#include "rtc/dcep.hpp"

namespace mercavo::rtc {
namespace {

TEST(Dcep, OpenReadsBack) {
  DcepOpen open{.channel_type = 0x01,
                .priority = 256,
                .reliability = 7,
                .label = "mercavo",
                .protocol = "v2"};
  auto bytes = write_dcep_open(open);
  // The 12-byte fixed header plus the 7 bytes of "mercavo" and the 2 of "v2" gives 21 bytes.
  EXPECT_EQ(bytes.size(), 12u + 7 + 2);
  auto back = parse_dcep(bytes);
  ASSERT_TRUE(back) << back.error();
  auto* o = std::get_if<DcepOpen>(&*back);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->channel_type, 0x01);
  EXPECT_EQ(o->priority, 256);
  EXPECT_EQ(o->reliability, 7u);
  EXPECT_EQ(o->label, "mercavo");
  EXPECT_EQ(o->protocol, "v2");
  EXPECT_TRUE(std::holds_alternative<DcepAck>(*parse_dcep(write_dcep_ack())));
}

TEST(Dcep, MalformedMessagesAreRefused) {
  // A two-byte label and an empty protocol, so dropping the last byte below cuts into the label.
  Bytes good = write_dcep_open({.label = "ab", .protocol = ""});
  const Bytes cases[] = {
      {},
      {0x02, 0x00},                         // ACK with more bytes
      {0x05},                               // unknown type
      Bytes(good.begin(), good.end() - 1),  // label cut
      [&] {
        Bytes b = good;
        b.push_back('x');
        return b;
      }(),  // trailing byte
      [&] {
        Bytes b = good;
        // Byte 1 holds the channel type, so every length stays intact and only the type becomes
        // unknown.
        b[1] = 0x07;
        return b;
      }(),                 // unknown channel type
      {0x03, 0x00, 0x00},  // header cut
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_dcep(c));
}

TEST(Dcep, PayloadIdentifiers) {
  struct Case {
    std::uint32_t ppid;
    bool ok;
    bool binary;
    std::size_t size;
  };
  // Identifiers 56 and 57 mark empty string and empty binary messages, so their three payload
  // bytes come back as size 0. Identifiers 50 and 0 are not data identifiers and fail.
  const Case cases[] = {{51, true, false, 3},  {52, true, false, 3}, {53, true, true, 3},
                        {54, true, true, 3},   {56, true, false, 0}, {57, true, true, 0},
                        {50, false, false, 0}, {0, false, false, 0}};
  for (const auto& c : cases) {
    auto m = decode_channel_message(c.ppid, Bytes{1, 2, 3});
    ASSERT_EQ(m.has_value(), c.ok) << c.ppid;
    if (!m) continue;
    EXPECT_EQ(m->binary, c.binary) << c.ppid;
    EXPECT_EQ(m->bytes.size(), c.size) << c.ppid;
  }
  // An empty text goes out under identifier 56 with a single zero byte in place of the missing
  // payload.
  EXPECT_EQ(encode_channel_message({}, false).ppid, 56u);
  EXPECT_EQ(encode_channel_message({}, false).bytes, Bytes{0});
  EXPECT_EQ(encode_channel_message(as_bytes("x"), false).ppid, 51u);
  EXPECT_EQ(encode_channel_message(as_bytes("x"), true).ppid, 53u);
}

}  // namespace
}  // namespace mercavo::rtc
