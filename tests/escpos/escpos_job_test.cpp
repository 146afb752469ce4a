// The raw path of a captured job: text, bit images read by OCR, and the format chosen.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cart_parse/cart_parser.hpp"
#include "escpos/escpos_job.hpp"
#include "platform/fake/fake_text_recognizer.hpp"
#include "support_files/receipt_builder.hpp"
#include "support_files/text_picture.hpp"

namespace mercavo {
namespace {

using namespace std::string_literals;

BgraImage small_logo() {
  test::TextPicture logo(64, 24);
  logo.fill(4, 4, 56, 16, 0x000000);
  return logo.image();
}

TEST(DecodeRawJob, FormatsByDigitLinesAndImage) {
  platform::FakeTextRecognizer ocr;
  ocr.set_default(
      std::vector<platform::OcrLine>{{{{"TOTAL", 10, 10, 50, 12}, {"$9.50", 70, 10, 40, 12}}}});
  struct Case {
    const char* name;
    std::string data;
    const char* format;
    std::size_t lines;
  };
  test::EscposBuilder with_logo_and_text;
  with_logo_and_text.raster(small_logo()).line("Folio 12").line("TOTAL $9.50");
  test::EscposBuilder logo_and_greeting;
  logo_and_greeting.bit_image(small_logo()).line("Gracias");
  const Case cases[] = {
      {"text with a digit", "TOTAL $25.00\n", "RAW texto", 1},
      {"a greeting alone", "Gracias por su compra\n", "desconocido", 1},
      {"nothing", "", "desconocido", 0},
      {"two digit lines and an image", with_logo_and_text.data(), "RAW texto + imagen (OCR)", 3},
      {"an image and one line without digits", logo_and_greeting.data(), "RAW imagen (OCR)", 2},
  };
  for (const auto& c : cases) {
    const auto job = decode_raw_job(c.data, ocr);
    EXPECT_EQ(job.format, c.format) << c.name;
    EXPECT_EQ(job.lines.size(), c.lines) << c.name;
    EXPECT_TRUE(job.errors.empty()) << c.name;
  }
}

TEST(DecodeRawJob, OcrLinesFollowTheTextAndAFailureAddsNothing) {
  test::EscposBuilder b;
  b.line("Folio 12").raster(small_logo()).line("TOTAL $9.50");
  platform::FakeTextRecognizer ocr;
  ocr.push_words({{"logo", 0, 0, 30, 10}});
  auto job = decode_raw_job(b.data(), ocr);
  EXPECT_EQ(job.lines, (std::vector<std::string>{"Folio 12", "TOTAL $9.50", "logo"}));
  ASSERT_EQ(ocr.call_count(), 1u);
  // Narrow pictures are enlarged twice before recognition.
  EXPECT_GE(ocr.calls()[0].width, 128u);

  ocr.push(std::string("sin OCR"));
  job = decode_raw_job(b.data(), ocr);
  EXPECT_EQ(job.lines, (std::vector<std::string>{"Folio 12", "TOTAL $9.50"}));
  EXPECT_TRUE(job.errors.empty());
}

// A receipt picture whose words the fake recogniser gives: a line and the total.
std::vector<platform::OcrLine> receipt_words(const std::string& amount, const std::string& total) {
  return {{{{"Leche", 10, 10, 60, 12},
            {"2", 80, 10, 8, 12},
            {"$15.00", 100, 10, 50, 12},
            {amount, 160, 10, 50, 12}}},
          {{{"TOTAL", 10, 40, 60, 12}, {total, 160, 40, 50, 12}}}};
}

// Lines disagree when the total is not the sum of the amounts.
bool total_is_not_the_sum(const std::vector<std::string>& lines) {
  const Cart cart = parse_cart_rows(lines, true);
  std::int64_t sum = 0;
  for (const auto& item : cart.items) sum += item.amount_cents;
  return !cart.total_cents || *cart.total_cents != sum;
}

TEST(DecodeRawJob, AnImageWhoseLinesDisagreeIsReadAgainAnotherWay) {
  test::EscposBuilder b;
  b.raster(small_logo());
  platform::FakeTextRecognizer ocr;
  ocr.push(receipt_words("$36.00", "$30.00"));  // the amount misread
  ocr.push(receipt_words("$30.00", "$80.00"));  // right, and its total wrong
  auto job = decode_raw_job(b.data(), ocr, total_is_not_the_sum);
  EXPECT_EQ(job.lines, (std::vector<std::string>{"Leche  2  $15.00  $30.00", "TOTAL  $30.00"}));
  ASSERT_EQ(ocr.call_count(), 2u);
  EXPECT_EQ(ocr.calls()[0].options.another_way, 0u);
  EXPECT_EQ(ocr.calls()[1].options.another_way, 1u);

  // Lines that agree are not read again.
  ocr.push(receipt_words("$30.00", "$30.00"));
  job = decode_raw_job(b.data(), ocr, total_is_not_the_sum);
  EXPECT_EQ(ocr.call_count(), 3u);

  // Other ways are asked for in turn until the recogniser has none; the first reading stands.
  ocr.push(receipt_words("$36.00", "$30.00"));
  ocr.push(receipt_words("$37.00", "$30.00"));
  ocr.push(std::string(platform::kOcrNoOtherWay));
  job = decode_raw_job(b.data(), ocr, total_is_not_the_sum);
  EXPECT_EQ(job.lines, (std::vector<std::string>{"Leche  2  $15.00  $36.00", "TOTAL  $30.00"}));
  ASSERT_EQ(ocr.call_count(), 6u);
  EXPECT_EQ(ocr.calls()[5].options.another_way, 2u);
}

TEST(DecodeRawJobTesseract, ReceiptPrintedAsOneRasterIsReadByOcr) {
  // A 576-dot receipt drawn as a picture and sent as one GS v 0 image, read by real Tesseract.
  test::TextPicture page(576, 260);
  page.text(40, 40, "ABARROTES LA ESPIGA", 26, 0x000000, true);
  page.text(20, 100, "Folio: V-2291", 24);
  page.text(20, 150, "Leche 1L   $26.50", 24);
  page.text(20, 210, "TOTAL  $26.50", 28, 0x000000, true);
  test::EscposBuilder b;
  b.init().raster(page.image()).feed(3).cut();
  auto job = decode_raw_job(b.data(), platform::system_text_recognizer());
  EXPECT_EQ(job.format, "RAW imagen (OCR)");
  std::string all;
  for (const auto& l : job.lines) all += l + "\n";
  EXPECT_NE(all.find("V-2291"), std::string::npos) << all;
  const Cart cart = parse_cart_rows(job.lines, true);
  EXPECT_EQ(cart.total_cents, 2650) << all;
  EXPECT_EQ(cart.folio, "V-2291") << all;
}

}  // namespace
}  // namespace mercavo
