// EMF spool decoding: finding the EMFs, their text records, and the lines built from them.

#include <gtest/gtest.h>

#include <string>

#include "emf/emf_find.hpp"
#include "emf/emf_lines.hpp"
#include "emf/emf_text.hpp"
#include "support_files/receipt_builder.hpp"

namespace mercavo {
namespace {

using test::EmfTextRecord;
using Kind = EmfTextRecord::Kind;
using Lines = std::vector<std::string>;

std::string page_with(std::vector<EmfTextRecord> texts) {
  test::EmfPage page;
  page.texts = std::move(texts);
  return test::build_emf(page);
}

TEST(FindEmbeddedEmfs, PagesInOrderInsideASpoolFile) {
  const std::string p1 = page_with({{Kind::ext_w, 0, 0, "uno"}});
  const std::string p2 = page_with({{Kind::ext_w, 0, 0, "dos"}});
  const std::string p3 = page_with({{Kind::ext_w, 0, 0, "tres"}});
  const std::string spool = test::build_emf_spool({p1, p2, p3});
  const auto found = find_embedded_emfs(spool);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(emf_bytes(spool, found[0]), p1);
  EXPECT_EQ(emf_bytes(spool, found[1]), p2);
  EXPECT_EQ(emf_bytes(spool, found[2]), p3);
  // A bare EMF is found at offset 0.
  EXPECT_EQ(find_embedded_emfs(p1).size(), 1u);
}

TEST(FindEmbeddedEmfs, HeadersThatDoNotHoldAreSkipped) {
  std::string emf = page_with({});
  EXPECT_TRUE(find_embedded_emfs(emf.substr(0, emf.size() - 1)).empty()) << "runs past the end";
  std::string wrong_type = emf;
  wrong_type[0] = 2;
  EXPECT_TRUE(find_embedded_emfs(wrong_type).empty());
  std::string small = emf;
  small[48] = 80;  // nBytes below 88
  small[49] = small[50] = small[51] = 0;
  EXPECT_TRUE(find_embedded_emfs(small).empty());
  EXPECT_TRUE(find_embedded_emfs(std::string(39, ' ') + " EMF").empty());
  EXPECT_TRUE(find_embedded_emfs("").empty());
}

TEST(CollectEmfText, RecordKinds) {
  const std::string emf = page_with({
      {Kind::ext_w, 10, 20, "Jamón"},
      {Kind::ext_a, 30, 40, "Peña"},
      {Kind::small_w, 50, 60, "rect", 0},
      {Kind::small_w, 70, 80, "sin rect", 0x100},
      {Kind::small_a, 90, 100, "ñá", 0x100},
      {Kind::ext_w, 0, 0, "glifos", 0x10},
      {Kind::small_w, 0, 0, "glifos", 0x10},
  });
  const auto pieces = collect_emf_text(emf);
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0].text, "Jamón");
  EXPECT_EQ(pieces[0].x, 10);
  EXPECT_EQ(pieces[0].y, 20);
  EXPECT_EQ(pieces[1].text, "Peña");
  EXPECT_EQ(pieces[2].text, "rect");
  EXPECT_EQ(pieces[3].text, "sin rect");
  EXPECT_EQ(pieces[3].x, 70);
  EXPECT_EQ(pieces[4].text, "ñá");
}

TEST(CollectEmfText, ARecordOfSizeFourEndsTheWalk) {
  std::string emf = page_with({{Kind::ext_w, 0, 0, "antes"}, {Kind::ext_w, 0, 30, "después"}});
  // Find the second text record (type 84) and give it a size of 4.
  std::size_t second = std::string::npos;
  int seen = 0;
  for (std::size_t off = 108; off + 8 <= emf.size();) {
    const auto type = static_cast<unsigned char>(emf[off]);
    const auto size =
        static_cast<unsigned char>(emf[off + 4]) | static_cast<unsigned char>(emf[off + 5]) << 8;
    if (type == 84 && ++seen == 2) {
      second = off;
      break;
    }
    off += size;
  }
  ASSERT_NE(second, std::string::npos);
  emf[second + 4] = 4;
  emf[second + 5] = 0;
  const auto pieces = collect_emf_text(emf);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].text, "antes");
}

TEST(CollectEmfText, OffsetsOutsideTheRecordAreSkipped) {
  std::string emf = page_with({{Kind::ext_w, 0, 0, "texto"}, {Kind::ext_w, 0, 30, "otro"}});
  // offString of the first text record far past its end.
  emf[108 + 48] = '\xf0';
  emf[108 + 49] = '\xff';
  const auto pieces = collect_emf_text(emf);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].text, "otro");
}

TEST(ReadEmfUtf16, SurrogatesAndBounds) {
  const std::string rec(
      "\x3d\xd8\x00\xde\x00\xd8"
      "A\x00",
      8);  // 😀, lone high, 'A'
  EXPECT_EQ(read_emf_utf16(rec, 8, 0, 4),
            "😀\xEF\xBF\xBD"
            "A");
  EXPECT_EQ(read_emf_utf16(rec, 8, 0, 5), std::nullopt);
  EXPECT_EQ(read_emf_utf16(rec, 8, 9, 0), std::nullopt);
  EXPECT_EQ(read_emf_utf16(rec, 8, 2, 1), "\xEF\xBF\xBD");  // lone low
  EXPECT_EQ(read_emf_utf16(rec, 8, 0, 0x7fffffffffffffffULL), std::nullopt);
  EXPECT_EQ(latin1_to_string("\xf1\xe1"), "ñá");
}

TEST(AssembleEmfLines, RowsAndPitch) {
  // Pieces at y 100, 101, 130 and 160: pitch 29, tolerance 9; 100 and 101 share a row.
  const std::vector<EmfText> pieces = {
      {"dos", 30, 101}, {"uno", 0, 100}, {"tres", 0, 130}, {"cuatro", 0, 160}};
  EXPECT_EQ(assemble_emf_lines(pieces), (Lines{"unodos", "tres", "cuatro"}));
  // All on one y: one row, ordered by x.
  EXPECT_EQ(assemble_emf_lines({{"y", 300, 5}, {"x", 0, 5}}), (Lines{"xy"}));
  EXPECT_TRUE(assemble_emf_lines({}).empty());
  EXPECT_TRUE(assemble_emf_lines({{" \t", 0, 0}, {std::string("\0\0", 2), 0, 40}}).empty());
}

TEST(AssembleEmfLines, GapsAgainstCharacterWidth) {
  // "abcdefghij" at x 0 and "k" at x 100 measure cw = 10 (a second row of one piece adds
  // nothing). The next piece's distance from the end at x 100 decides the spacing.
  auto line_with_next_at = [](std::int32_t x) {
    return assemble_emf_lines(
        {{"abcdefghij", 0, 0}, {"klmnopqrst", 100, 0}, {"Z", x + 100, 0}, {"fila", 0, 50}})[0];
  };
  // The measured widths: 100/10 = 10 and (x+100-100)/10; the lower quartile of two values is
  // the smaller one. Keep x at least 100 so that cw stays 10.
  EXPECT_EQ(line_with_next_at(100), "abcdefghijklmnopqrstZ");    // gap 0
  EXPECT_EQ(line_with_next_at(105), "abcdefghijklmnopqrstZ");    // gap 5
  EXPECT_EQ(line_with_next_at(107), "abcdefghijklmnopqrst Z");   // gap 7 > 6
  EXPECT_EQ(line_with_next_at(126), "abcdefghijklmnopqrst  Z");  // gap 26 > 25
}

TEST(AssembleEmfLines, SinglePieceRowsUseHalfThePitch) {
  // cw = 15 with a pitch of 30; pieces in different rows never meet, so only the rows show.
  EXPECT_EQ(assemble_emf_lines({{"uno", 0, 0}, {"dos", 0, 30}}), (Lines{"uno", "dos"}));
}

TEST(AssembleEmfLines, TrailingNulsAreDroppedButCount) {
  const std::vector<EmfText> pieces = {
      {std::string("ab\0\0\0\0\0\0\0\0", 10), 0, 0}, {"c", 100, 0}, {"d", 110, 0}};
  // cw from 100/10 = 10 and 10/1 = 10: "c" starts at the end of the NUL-padded piece.
  EXPECT_EQ(assemble_emf_lines(pieces), (Lines{"abcd"}));
}

TEST(AssembleEmfLines, ExtremeCoordinatesStayFinite) {
  const std::vector<EmfText> pieces = {{"a", INT32_MIN, INT32_MIN},
                                       {"b", INT32_MAX, INT32_MIN},
                                       {"c", 0, INT32_MAX},
                                       {"d", INT32_MAX, INT32_MAX}};
  const auto lines = assemble_emf_lines(pieces);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("a") && lines[0].ends_with("b")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("c") && lines[1].ends_with("d")) << lines[1];
}

}  // namespace
}  // namespace mercavo
