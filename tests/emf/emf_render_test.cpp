// EMF pages drawn by the playback helper, and the EMF path of a job: text records first, the
// pages drawn and read by OCR when the text says too little.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cart_parse/cart_parser.hpp"
#include "emf/emf_job.hpp"
#include "emf/emf_render.hpp"
#include "platform/fake/fake_emf_player.hpp"
#include "platform/fake/fake_text_recognizer.hpp"
#include "support_files/receipt_builder.hpp"
#include "support_files/text_picture.hpp"

namespace mercavo {
namespace {

using test::EmfTextRecord;
using Kind = EmfTextRecord::Kind;

// The folio F-5531 and the $45.00 line are what the Tesseract test later expects parse_cart_rows
// to recover, as 4500 cents.
BgraImage receipt_picture() {
  test::TextPicture page(576, 300);
  page.text(40, 50, "FARMACIA SAN JUDAS", 28, 0x000000, true);
  page.text(20, 120, "Folio: F-5531", 26);
  page.text(20, 180, "Paracetamol   $45.00", 26);
  page.text(20, 250, "TOTAL  $45.00", 30, 0x000000, true);
  return page.image();
}

// A page that is one bitmap of the picture over a 72 × 37.5 mm frame (1000 × 520 when drawn).
std::string bitmap_only_emf(const BgraImage& picture) {
  test::EmfPage page;
  // The frame is in hundredths of a millimetre, so 7200 × 3750 is 72 × 37.5 mm. Drawn 1000 wide,
  // that gives 3750 · 1000 / 7200 = 520.8, which becomes 520.
  page.frame_width = 7200;
  page.frame_height = 3750;
  page.device_width = 576;
  page.device_height = 300;
  page.bitmap = &picture;
  return test::build_emf(page);
}

std::size_t dark_pixels(const BgraImage& image) {
  std::size_t dark = 0;
  // Bytes 0 to 2 of each BGRA pixel must all be below 100 for it to count, and alpha is ignored.
  // The i + 3 bound skips a trailing partial pixel.
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    if (image.pixels[i] < 100 && image.pixels[i + 1] < 100 && image.pixels[i + 2] < 100) ++dark;
  }
  return dark;
}

TEST(EmfPageHeight, FromTheFrame) {
  // Heights are scaled to a 1000-wide page: 30000 · 1000 / 8000 = 3750. A result under 100 is
  // raised to 100, as 200 gives 25 and then 100.
  EXPECT_EQ(emf_page_height(0, 0, 8000, 30000), 3750u);
  EXPECT_EQ(emf_page_height(0, 0, 8000, 200), 100u);
  // A zero width acts as 1 here, so a height of 12 gives 12000. The extreme and zero-height frames
  // that follow both give 1000.
  EXPECT_EQ(emf_page_height(0, 0, 0, 12), 12000u);
  EXPECT_EQ(emf_page_height(500, 0, 500, 5), 5000u);
  EXPECT_EQ(emf_page_height(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 1000u);
  EXPECT_EQ(emf_page_height(0, 0, 1, 0), 1000u);
}

TEST(RenderEmfBitmap, InvalidHeaderIsRefusedBeforePlayback) {
  platform::FakeEmfPlayer player;
  for (const std::string& bad : {std::string(), std::string(87, '\0'), std::string(200, 'x')}) {
    auto page = render_emf_bitmap(player, bad);
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error(), "EMF inválido");
  }
  EXPECT_TRUE(player.calls().empty());
}

TEST(RenderEmfBitmap, HelperDrawsTheBitmapPage) {
  const BgraImage picture = receipt_picture();
  const std::string emf = bitmap_only_emf(picture);
  auto image = render_emf_bitmap(platform::system_emf_player(), emf);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->width, 1000u);
  EXPECT_EQ(image->height, 520u);
  EXPECT_EQ(image->pixels.size(), 1000u * 520u * 4u);
  EXPECT_GT(dark_pixels(*image), 2000u);
}

TEST(RenderEmfBitmap, HostileRecordsFailOrDrawButNeverHurtTheProgram) {
  // A valid header followed by records of random sizes and contents.
  test::EmfPage page;
  std::string emf = test::build_emf(page);
  // The fixed seed makes the junk the same on every run, with bits 16 to 23 of each step giving
  // one byte.
  std::uint32_t seed = 12345;
  std::string junk;
  for (int i = 0; i < 4000; ++i) {
    seed = seed * 1103515245 + 12345;
    junk += static_cast<char>(seed >> 16);
  }
  // The junk goes in right after the 108-byte header and first records. The little-endian nBytes
  // field at offset 48 is then rewritten so the header still matches the new size.
  emf.insert(108, junk);
  const auto size = static_cast<std::uint32_t>(emf.size());
  for (int i = 0; i < 4; ++i) emf[48 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  auto image = render_emf_bitmap(platform::system_emf_player(), emf);
  // Either outcome passes, but a drawn page must still be 1000 wide and a failure must carry the
  // helper's prefix.
  if (image) {
    EXPECT_EQ(image->width, 1000u);
  } else {
    EXPECT_TRUE(image.error().starts_with("PlayEnhMetaFile falló")) << image.error();
  }
}

TEST(DecodeEmfJob, TextRecordsWithTwoDigitLines) {
  platform::FakeTextRecognizer ocr;
  platform::FakeEmfPlayer player;
  const std::string p1 = test::build_emf(
      {.texts = test::receipt_text_records({"TIENDA", "Folio: 881", "Pan $10.00"})});
  const std::string p2 = test::build_emf({.texts = test::receipt_text_records({"TOTAL $10.00"})});
  const std::string spool = test::build_emf_spool({p1, p2});
  const auto job = decode_emf_job(spool, find_embedded_emfs(spool), ocr, player);
  EXPECT_EQ(job.format, "EMF texto");
  EXPECT_EQ(job.lines,
            (std::vector<std::string>{"TIENDA", "Folio: 881", "Pan $10.00", "TOTAL $10.00"}));
  EXPECT_TRUE(player.calls().empty());
  EXPECT_EQ(ocr.call_count(), 0u);
}

TEST(DecodeEmfJob, TooFewDigitLinesGoThroughRenderAndOcr) {
  platform::FakeTextRecognizer ocr;
  ocr.set_default(std::vector<platform::OcrLine>{{{{"leído", 0, 0, 40, 10}}}});
  platform::FakeEmfPlayer player;
  // The queued error fails page 1. Page 2 then gets the fake's default drawing, and OCR reads
  // "leído" from it.
  player.push_error("PlayEnhMetaFile falló");
  const std::string p1 = test::build_emf({.texts = test::receipt_text_records({"TOTAL $5.00"})});
  const std::string p2 =
      test::build_emf({.texts = {{Kind::ext_w, 0, 0, "12345", 0x10}}});  // glyph indices only
  const std::string spool = test::build_emf_spool({p1, p2});
  const auto job = decode_emf_job(spool, find_embedded_emfs(spool), ocr, player);
  EXPECT_EQ(job.format, "EMF imagen (OCR)");
  // Page 1 failed to draw; page 2 was read. The text line of page 1 is dropped.
  EXPECT_EQ(job.lines, (std::vector<std::string>{"leído"}));
  EXPECT_EQ(job.errors,
            (std::vector<std::string>{"no se pudo dibujar el EMF: PlayEnhMetaFile falló"}));
  ASSERT_EQ(player.calls().size(), 2u);
  EXPECT_EQ(player.calls()[0].width, 1000u);
}

TEST(DecodeEmfJob, NoEmfInsideAnEmfJob) {
  platform::FakeTextRecognizer ocr;
  platform::FakeEmfPlayer player;
  // With no EMF offsets there is nothing to draw: a single error is given and the format still
  // names the OCR path.
  const auto job = decode_emf_job("not an emf", {}, ocr, player);
  EXPECT_EQ(job.format, "EMF imagen (OCR)");
  EXPECT_TRUE(job.lines.empty());
  EXPECT_EQ(job.errors, (std::vector<std::string>{"no se encontró el EMF dentro del trabajo"}));
}

TEST(DecodeEmfJob, PagesDrawnAreCapped) {
  platform::FakeTextRecognizer ocr;
  platform::FakeEmfPlayer player;
  // The empty pages have no text, so all of them go to drawing, but only kMaxRenderedPages are
  // drawn and one error covers the rest.
  std::vector<std::string> pages(kMaxRenderedPages + 5, test::build_emf({}));
  const std::string spool = test::build_emf_spool(pages);
  const auto job = decode_emf_job(spool, find_embedded_emfs(spool), ocr, player);
  EXPECT_EQ(player.calls().size(), kMaxRenderedPages);
  ASSERT_EQ(job.errors.size(), 1u);
}

TEST(DecodeEmfJobTesseract, BitmapOnlyPageIsReadByOcr) {
  const BgraImage picture = receipt_picture();
  const std::string emf = bitmap_only_emf(picture);
  const std::string spool = test::build_emf_spool({emf});
  const auto job =
      decode_emf_job(spool, find_embedded_emfs(spool), platform::system_text_recognizer(),
                     platform::system_emf_player());
  EXPECT_EQ(job.format, "EMF imagen (OCR)");
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(job.errors.empty()) << job.errors.front();
  std::string all;
  for (const auto& l : job.lines) all += l + "\n";
  const Cart cart = parse_cart_rows(job.lines, true);
  EXPECT_EQ(cart.total_cents, 4500) << all;
  EXPECT_EQ(cart.folio, "F-5531") << all;
}

}  // namespace
}  // namespace mercavo
