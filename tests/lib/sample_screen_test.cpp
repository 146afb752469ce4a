// The program's main job on a fresh machine: the shipped sample sale screen, read as a captured
// POS window by the real recogniser, gives the sale the screen shows.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

// One sale row as the screen draws it. The quantity is a double because goods sold by weight are
// fractional: 0.75 kg at 16000 cents gives 12000 cents.
struct ShownItem {
  std::string name;
  double qty;
  std::int64_t price_cents;
  std::int64_t amount_cents;
};

TEST(SampleScreen, OcrImageModePrintsTheSaleOnTheShippedScreen) {
  const std::string sample = std::string(MERCAVO_SAMPLES_DIR) + "/venta-sicar.png";
  // The empty second argument leaves the display unset, because the picture comes from the PNG
  // file and not from a window.
  auto program =
      test::ChildProcess::start({MERCAVO_CONNECTOR_EXE, "--ocr-image", sample, "sicar"}, {});
  ASSERT_TRUE(program.has_value()) << program.error();
  std::string out;
  while (auto line = (*program)->read_line(120s)) out += *line + "\n";
  // Parsing with exceptions off gives a discarded value on bad text, so the object check below
  // fails and prints the whole output instead of throwing.
  const nlohmann::json result = nlohmann::json::parse(out, nullptr, false);
  ASSERT_TRUE(result.is_object()) << out;

  // What samples/venta-sicar.json draws.
  const std::vector<ShownItem> expected = {
      {"Refresco de cola 600 ml", 2, 1850, 3700},    {"Pan de caja blanco grande", 1, 4800, 4800},
      {"Queso panela por kilo", 0.75, 16000, 12000}, {"Jabón de tocador avena", 3, 1290, 3870},
      {"Aceite vegetal 1 litro", 1, 4250, 4250},     {"Huevo blanco pieza", 6, 325, 1950},
  };
  const nlohmann::json& cart = result["cart"];
  // 30570 is the sum of the six amounts: 3700 + 4800 + 12000 + 3870 + 4250 + 1950.
  EXPECT_EQ(cart["total_cents"], 30570);
  EXPECT_EQ(result["consistent"], true);
  EXPECT_EQ(result["size"], nlohmann::json::array({1366, 768}));
  ASSERT_EQ(cart["items"].size(), expected.size()) << out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    const nlohmann::json& item = cart["items"][i];
    EXPECT_EQ(item["name"], expected[i].name);
    // Compared as doubles, so a read such as 0.75 must match closely without having to match as
    // text.
    EXPECT_DOUBLE_EQ(item["qty"].get<double>(), expected[i].qty);
    EXPECT_EQ(item["price_cents"], expected[i].price_cents);
    EXPECT_EQ(item["amount_cents"], expected[i].amount_cents);
  }
}

}  // namespace
}  // namespace mercavo
