// Raw ESC/POS text decoding: code pages, command skipping, line finishing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escpos/escpos_text.hpp"
#include "support_files/receipt_builder.hpp"

namespace mercavo {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// One table row: a name shown on failure, the raw bytes, and the lines expected after decoding.
struct Case {
  const char* name;
  std::string data;
  Lines lines;
};

TEST(DecodeEscposText, Cases) {
  // Commands are removed by the lengths they declare. For example, ESC * 33 with 2 columns skips 2
  // × 3 = 6 bytes, "ABCDEF", so "b" follows "a". When a declared length runs past the end,
  // decoding ends, and the lines already finished are kept.
  const Case cases[] = {
      {"initialise, centre, text and partial cut",
       "\x1b@\x1b"
       "a\x01TOTAL $25.00\n\x1dVB\x00"s,
       {"TOTAL $25.00"}},
      {"code page 850 letters", "\xa4\xa0"s, {"ñá"}},
      {"ISO 8859-1 letters win the vote", "\xf1\xe1"s, {"ñá"}},
      {"a tie reads as code page 850", "\xe9\xa2"s, {"Úó"}},
      {"code page 850 bytes outside the kept set are spaces",
       "a\xb0"
       "b\xc9"
       "c"s,
       {"a b c"}},
      {"ISO 8859-1 C1 controls are spaces", "\xf1\x85\xf3x"s, {"ñ óx"}},
      {"code page 850 symbols", "\xa8\xad\xf8\xa6\xa7\x80\x81"s, {"¿¡°ªºÇü"}},
      {"blank lines dropped, leading spaces kept", "uno\n \t \n  dos\n"s, {"uno", "  dos"}},
      {"tab is two spaces", "a\tb"s, {"a  b"}},
      {"ESC d ends the line; two give an empty line that is dropped",
       "uno\x1b"
       "d\x03\x1b"
       "d\x03"
       "dos"s,
       {"uno", "dos"}},
      {"DLE EOT 1 removes exactly three bytes",
       "ab\x10\x04\x01"
       "cd"s,
       {"abcd"}},
      {"GS k old form is skipped to its NUL",
       "a\x1dk\x04"
       "12345\x00"
       "b"s,
       {"ab"}},
      {"GS k new form is skipped by its length",
       "a\x1dk\x49\x05"
       "12345b"s,
       {"ab"}},
      {"ESC * 33 image of 2 columns",
       "a\x1b*\x21\x02\x00"
       "ABCDEFb"s,
       {"ab"}},
      {"ESC * 0 image of 3 columns",
       "a\x1b*\x00\x03\x00"
       "ABCb"s,
       {"ab"}},
      {"ESC D tab stops up to NUL",
       "a\x1b"
       "D\x08\x10\x00"
       "b"s,
       {"ab"}},
      {"ESC p drawer kick",
       "a\x1bp\x00\x19\xfa"
       "b"s,
       {"ab"}},
      {"ESC ! and GS ! sizes",
       "a\x1b!\x30"
       "b\x1d!\x11"
       "c"s,
       {"abc"}},
      {"two-byte ESC commands",
       "a\x1b@b\x1bic\x1bmd\x1b\x32"
       "e"s,
       {"abcde"}},
      {"four-byte ESC commands",
       "a\x1b$\x01\x02"
       "b\x1b\\\x01\x02"
       "c"s,
       {"abc"}},
      {"FS p is four bytes, other FS two",
       "a\x1cp\x01\x02"
       "b\x1c&c"s,
       {"abc"}},
      {"GS ( k by its length",
       "a\x1d(k\x03\x00\x31\x45\x31"
       "b"s,
       {"ab"}},
      {"GS * by x and y",
       "a\x1d*\x01\x01"
       "12345678b"s,
       {"ab"}},
      {"GS 8 L by its four length bytes",
       "a\x1d"
       "8L\x02\x00\x00\x00"
       "xyb"s,
       {"ab"}},
      {"GS V with and without feed",
       "a\x1dV\x01"
       "b\x1dVA\x05"
       "c"s,
       {"abc"}},
      {"GS v 0 raster",
       "a\x1dv0\x00\x01\x00\x02\x00\xff\xff"
       "b"s,
       {"ab"}},
      {"other control bytes are ignored",
       "a\x00\x01\x07\x0d"
       "b"s,
       {"ab"}},
      {"DEL is kept", "a\x7f"s, {"a\x7f"}},
      {"a greeting alone", "Gracias por su compra\n"s, {"Gracias por su compra"}},
      {"skip past the end ends decoding", "ok\n\x1dv0\x00\xff\xff\xff\xff"s, {"ok"}},
      {"ESC as the last byte", "ok\x1b"s, {"ok"}},
      {"GS as the last byte", "ok\x1d"s, {"ok"}},
      {"GS k cut short", "ok\x1dk"s, {"ok"}},
      {"ESC D without NUL runs to the end",
       "ok\n\x1b"
       "Dxyz"s,
       {"ok"}},
      {"trailing white space of a line goes, NBSP included", "\xf1\xf1 \xa0\n"s, {"ññ"}},
  };
  // Each row goes through its own decode call and is compared line for line, with the row's name
  // printed on a mismatch.
  for (const auto& c : cases) {
    const auto text = decode_escpos_text(c.data);
    EXPECT_EQ(text.lines, c.lines) << c.name;
  }
}

TEST(DecodeEscposText, DigitLines) {
  // digit_lines counts decoded lines that hold digits: "TOTAL $25.00" and "Folio 12" make 2, while
  // "Gracias" alone makes 0.
  EXPECT_EQ(decode_escpos_text("TOTAL $25.00\nGracias\nFolio 12\n").digit_lines, 2u);
  EXPECT_EQ(decode_escpos_text("Gracias\n").digit_lines, 0u);
}

// True only when the ISO 8859-1 reading wins. A tie and plain ASCII both answer false, which means
// code page 850.
TEST(DecodeEscposText, CodePageVote) {
  EXPECT_TRUE(escpos_reads_as_latin1("\xf1\xe1"));
  EXPECT_FALSE(escpos_reads_as_latin1("\xa4\xa0"));
  EXPECT_FALSE(escpos_reads_as_latin1("\xe9\xa2"));  // a tie
  EXPECT_FALSE(escpos_reads_as_latin1("plain"));
}

// The same receipt built in either code page must decode to the same six lines. Status request,
// barcodes, QR, feed, cut and drawer kick leave no text behind.
TEST(DecodeEscposText, BuiltReceiptInBothCodePages) {
  for (auto page : {test::EscposBuilder::CodePage::cp850, test::EscposBuilder::CodePage::latin1}) {
    test::EscposBuilder b;
    b.init().code_page(page).align(1).size(2, 2).bold(true).line("ABARROTES LA ESPAÑOLA");
    b.size(1, 1).bold(false).underline(1).line("Av. Juárez 120").underline(0).align(0);
    b.font(1).line("Folio: A-77").font(0);
    // Each tab becomes two spaces, giving "2  Jamón de pavo  $159.00".
    b.text("2").tab().text("Jamón de pavo").tab().line("$159.00");
    b.status_request().barcode_nul("75010553").barcode("7501055300075").qr("https://x.mx/t/77");
    b.line("TOTAL: $318.00").line("¡Gracias! Pagó con tarjeta").feed(3).cut().drawer_kick();
    const auto text = decode_escpos_text(b.data());
    const Lines expected = {"ABARROTES LA ESPAÑOLA", "Av. Juárez 120",
                            "Folio: A-77",           "2  Jamón de pavo  $159.00",
                            "TOTAL: $318.00",        "¡Gracias! Pagó con tarjeta"};
    EXPECT_EQ(text.lines, expected)
        << (page == test::EscposBuilder::CodePage::cp850 ? "850" : "8859-1");
    // The four lines with digits are the address, the folio, the item line and the total.
    EXPECT_EQ(text.digit_lines, 4u);
  }
}

// The appended tail declares huge lengths: four 0xff bytes after GS 8 L, 0xffff columns after ESC
// * 33, and 0xffff after GS ( k. Stepping by 7 cuts the receipt at many points inside commands and
// text. The result is discarded, because only the reads are under test.
TEST(DecodeEscposText, HostileLengthsNeverReadPastTheEnd) {
  // Every prefix of a receipt full of long sequences decodes without reading past its end
  // (AddressSanitizer checks the reads; the decoder works on a copy of exactly that size).
  const std::string receipt = test::sample_receipt("B-1", 5) +
                              "\x1d"
                              "8L\xff\xff\xff\xff\x1b*\x21\xff\xff\x1d(k\xff\xff"s;
  for (std::size_t n = 0; n <= receipt.size(); n += 7) {
    const std::string prefix = receipt.substr(0, n);
    (void)decode_escpos_text(prefix);
  }
}

}  // namespace
}  // namespace mercavo
