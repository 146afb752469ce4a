// The frame cache on real pixels: a drawn POS sale screen read by the system's recogniser, its
// sale table found with the built-in "sicar" profile, then unchanged and changed frames.

#include <gtest/gtest.h>

#include "capture/frame_cache.hpp"
#include "platform/fake/fake_text_recognizer.hpp"
#include "records/builtin_profiles.hpp"
#include "support_files/pos_screen.hpp"

namespace mercavo {
namespace {

// One expected cart row: the quantity as read, and price and amount in cents.
struct Expected {
  const char* name;
  double qty;
  std::int64_t price_cents;
  std::int64_t amount_cents;
};

// Compares the found table row by row, then the cart total; a missing layout or a wrong row count
// stops the test before any row is indexed.
void expect_cart(const FrameRead& read, const std::vector<Expected>& want,
                 std::int64_t total_cents) {
  ASSERT_TRUE(read.layout) << "no sale table found";
  const Cart& cart = read.layout->cart;
  ASSERT_EQ(cart.items.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(cart.items[i].name, want[i].name);
    EXPECT_DOUBLE_EQ(cart.items[i].qty, want[i].qty) << want[i].name;
    EXPECT_EQ(cart.items[i].price_cents, want[i].price_cents) << want[i].name;
    EXPECT_EQ(cart.items[i].amount_cents, want[i].amount_cents) << want[i].name;
  }
  EXPECT_EQ(cart.total_cents, total_cents);
}

// The system recogniser with a call log, so the test can tell what was recognised.
class CountingRecognizer final : public platform::TextRecognizer {
 public:
  // Passes the system recogniser's limit through unchanged.
  std::optional<std::uint32_t> max_image_dimension() override {
    return platform::system_text_recognizer().max_image_dimension();
  }
  using platform::TextRecognizer::recognize;
  // Logs each picture's size before passing it on, so the test can tell a whole-frame read from a
  // read of part of the frame.
  std::expected<std::vector<platform::OcrLine>, std::string> recognize(
      const platform::PictureView& picture, const platform::RecognizeOptions& options) override {
    sizes.emplace_back(picture.width, picture.height);
    return platform::system_text_recognizer().recognize(picture, options);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
};

TEST(FrameCacheOnScreen, ReadsTheSaleThenServesAndRereadsFromTheCaches) {
  test::PosScreen screen = test::sample_pos_screen();
  const BgraImage frame = test::render_pos_screen(screen);
  const GridProfile profile = build_sicar_profile();
  FrameCache cache;
  CountingRecognizer recognizer;

  auto first = ocr_frame_cached(cache, recognizer, frame, profile, true);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->unchanged);
  // Each amount is quantity times price, as 1.5 * 15000 = 22500; the five amounts add up to the
  // 41290 total.
  const std::vector<Expected> sale = {
      {"Coca Cola 600 ml", 2, 1850, 3700},     {"Pan Bimbo grande", 1, 5200, 5200},
      {"Jabón Zote rosa", 3, 2300, 6900},      {"Jamón de pavo kg", 1.5, 15000, 22500},
      {"Azúcar estándar 1 kg", 1, 2990, 2990},
  };
  expect_cart(*first, sale, 41290);
  ASSERT_EQ(recognizer.sizes.size(), 1u);
  // The whole 1366 by 768 frame went to the recogniser once, at twice its width and height.
  EXPECT_EQ(recognizer.sizes[0], std::pair(1366u * 2, 768u * 2));
  // The cache now keeps where the sale table was found; the changed frame below is read from
  // there.
  const auto region = cache.table_region();
  ASSERT_TRUE(region);

  // The same frame again: answered from the last read.
  auto same = ocr_frame_cached(cache, recognizer, frame, profile, true);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->unchanged);
  // No new picture reached the recogniser: the count is still one.
  EXPECT_EQ(recognizer.sizes.size(), 1u);
  expect_cart(*same, sale, 41290);

  // A changed price: only the table area is recognised, and the new amounts are read.
  screen.lines[1] = {"1", "Pan Bimbo grande", "$54.00", "$54.00"};
  screen.total = "$414.90";
  // Row 1's price goes from $52.00 to $54.00, so the total rises by 200 cents, from 41290 to
  // 41490.
  auto changed =
      ocr_frame_cached(cache, recognizer, test::render_pos_screen(screen), profile, true);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_FALSE(changed->unchanged);
  ASSERT_EQ(recognizer.sizes.size(), 2u);
  // The second picture runs from the table region's left and top to the frame's right and bottom
  // edges, doubled like the first: a left of 100 and a top of 200 would give 2532 by 1136.
  EXPECT_EQ(recognizer.sizes[1], std::pair((1366u - region->left) * 2, (768u - region->top) * 2));
  std::vector<Expected> new_sale = sale;
  new_sale[1] = {"Pan Bimbo grande", 1, 5400, 5400};
  expect_cart(*changed, new_sale, 41490);
}

// Quantities with three decimals are read as fractions: "0.750" at $160.00 gives 0.75 and an
// amount of 12000 cents.
TEST(FrameCacheOnScreen, LongSaleWithDecimalQuantities) {
  test::PosScreen screen;
  screen.lines = {
      {"2", "Leche Lala entera 1 L", "$27.50", "$55.00"},
      {"12", "Huevo blanco por pieza", "$3.50", "$42.00"},
      {"0.750", "Queso Oaxaca granel", "$160.00", "$120.00"},
      {"1", "Aceite Nutrioli 850 ml", "$48.90", "$48.90"},
      {"4", "Atún Dolores en agua", "$19.80", "$79.20"},
      {"1", "Detergente Ariel 900 g", "$56.40", "$56.40"},
      {"2", "Refresco Jarritos 2 L", "$29.00", "$58.00"},
      {"10", "Chiles jalapeños La Costeña", "$12.50", "$125.00"},
      {"1.250", "Tortilla de maíz kg", "$22.00", "$27.50"},
      {"3", "Galletas Marías Gamesa", "$16.00", "$48.00"},
  };
  screen.articles = "36";
  screen.total = "$660.00";
  FrameCache cache;
  // Uses the system recogniser directly with a fresh cache, so this is a first read of the frame.
  auto read = ocr_frame_cached(cache, platform::system_text_recognizer(),
                               test::render_pos_screen(screen), build_sicar_profile(), false);
  ASSERT_TRUE(read) << read.error();
  // The ten amounts add up to 66000 cents, the $660.00 shown as the total.
  expect_cart(*read,
              {{"Leche Lala entera 1 L", 2, 2750, 5500},
               {"Huevo blanco por pieza", 12, 350, 4200},
               {"Queso Oaxaca granel", 0.75, 16000, 12000},
               {"Aceite Nutrioli 850 ml", 1, 4890, 4890},
               {"Atún Dolores en agua", 4, 1980, 7920},
               {"Detergente Ariel 900 g", 1, 5640, 5640},
               {"Refresco Jarritos 2 L", 2, 2900, 5800},
               {"Chiles jalapeños La Costeña", 10, 1250, 12500},
               {"Tortilla de maíz kg", 1.25, 2200, 2750},
               {"Galletas Marías Gamesa", 3, 1600, 4800}},
              66000);
}

}  // namespace
}  // namespace mercavo
