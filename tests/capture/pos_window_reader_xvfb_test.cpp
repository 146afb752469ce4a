// The whole read on a real X server: the simulated SICAR window is found, captured, read by
// Tesseract, its sale table detected with the built-in profile, and the cart compared with the
// sale the window shows.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "capture/pos_window_reader.hpp"
#include "cart_parse/money_tokens.hpp"
#include "records/builtin_profiles.hpp"
#include "support_files/x_reader_rig.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using test::FakeSale;

// Names up to this many bytes fit on one line of the simulated window's description column.
constexpr std::size_t kOneLineName = 60;

class PosReaderOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rig = test::XReaderRig::start();
    ASSERT_TRUE(rig.has_value()) << rig.error();
    rig_ = std::move(*rig);
  }

  void show(const FakeSale& sale) {
    if (!pos_) {
      auto pos = test::FakePosWindow::start(rig_->server(), rig_->folder() / "venta.json", sale);
      ASSERT_TRUE(pos.has_value()) << pos.error();
      pos_ = std::move(*pos);
    } else {
      auto shown = pos_->show_sale(sale);
      ASSERT_TRUE(shown.has_value()) << shown.error();
    }
  }

  WindowRead read() {
    return read_pos_window(rig_->services(), "sicar", std::nullopt, build_sicar_profile(), true,
                           std::nullopt, false);
  }

  // The cart must be exactly the sale on the screen.
  static void expect_cart_is(const WindowRead& got, const FakeSale& sale) {
    ASSERT_FALSE(got.error.has_value()) << *got.error;
    ASSERT_FALSE(got.paused.has_value()) << *got.paused;
    ASSERT_TRUE(got.cart.has_value());
    const Cart& cart = *got.cart;
    ASSERT_EQ(cart.items.size(), sale.items.size());
    for (std::size_t i = 0; i < sale.items.size(); ++i) {
      const auto& want = sale.items[i];
      const CartItem& item = cart.items[i];
      if (want.name.size() <= kOneLineName) {
        EXPECT_EQ(item.name, want.name) << "item " << i;
      } else {
        // The built-in profile reads two-line rows (a code line above the name line): of a
        // name that wraps it takes the lowest line.
        EXPECT_FALSE(item.name.empty()) << "item " << i;
        EXPECT_TRUE(want.name.ends_with(item.name)) << "item " << i << ": " << item.name;
      }
      EXPECT_DOUBLE_EQ(item.qty, std::stod(want.qty)) << "item " << i;
      EXPECT_EQ(item.price_cents, parse_money_cents(want.price)) << "item " << i;
      EXPECT_EQ(std::optional<std::int64_t>(item.amount_cents), parse_money_cents(want.amount))
          << "item " << i;
    }
    EXPECT_EQ(cart.total_cents, parse_money_cents(sale.total));
  }

  std::unique_ptr<test::XReaderRig> rig_;
  std::unique_ptr<test::FakePosWindow> pos_;
};

FakeSale short_sale() {
  FakeSale sale;
  sale.items = {{"2", "Refresco de cola 600 ml", "$18.50", "$37.00"},
                {"1", "Pan blanco grande", "$45.00", "$45.00"}};
  sale.total = "$82.00";
  sale.articles = 3;
  return sale;
}

// Weighed products with three-decimal quantities and amounts in cents.
FakeSale weighed_sale() {
  FakeSale sale;
  sale.items = {{"0.750", "Jamón de pavo", "$159.00", "$119.25"},
                {"1.250", "Queso Oaxaca", "$182.40", "$228.00"},
                {"3", "Limón agrio", "$4.35", "$13.05"},
                {"0.500", "Chile serrano", "$38.90", "$19.45"}};
  sale.total = "$379.75";
  sale.articles = 4;
  return sale;
}

TEST_F(PosReaderOnX, ReadsTheSaleTheWindowShows) {
  for (const FakeSale& sale : {short_sale(), test::sample_sale(), weighed_sale()}) {
    show(sale);
    const WindowRead got = read();
    EXPECT_EQ(got.window, sale.title);
    EXPECT_EQ(got.method, "OCR · captura printwindow");
    EXPECT_TRUE(got.grid.has_value());
    expect_cart_is(got, sale);
  }
}

TEST_F(PosReaderOnX, ACoveringWindowPausesTheRead) {
  show(short_sale());
  ASSERT_TRUE(pos_->command("cover 300 200 500 300").has_value());
  const WindowRead got = read();
  EXPECT_EQ(got.overlays, std::vector<std::string>{"Aviso del sistema"});
  EXPECT_EQ(got.paused, "Pausado: SICAR tiene una ventana encima (Aviso del sistema)");
  EXPECT_FALSE(got.cart.has_value());

  ASSERT_TRUE(pos_->command("uncover").has_value());
  expect_cart_is(read(), short_sale());
}

TEST_F(PosReaderOnX, AnUnchangedFrameComesFromTheCacheAndAChangedPriceIsReadAnew) {
  FakeSale sale = weighed_sale();
  show(sale);
  const WindowRead first = read();
  expect_cart_is(first, sale);
  EXPECT_FALSE(first.unchanged);

  const WindowRead again = read();
  EXPECT_TRUE(again.unchanged);
  expect_cart_is(again, sale);

  sale.items[2] = {"3", "Limón agrio", "$4.55", "$13.65"};
  sale.total = "$380.35";
  show(sale);
  const WindowRead changed = read();
  EXPECT_FALSE(changed.unchanged);
  expect_cart_is(changed, sale);
}

TEST_F(PosReaderOnX, AMinimisedWindowIsNamedInTheError) {
  show(short_sale());
  ASSERT_TRUE(pos_->command("iconify").has_value());
  ASSERT_TRUE(test::wait_until([&] { return read().capture->minimized; }));
  const WindowRead got = read();
  EXPECT_EQ(got.error, "SICAR está minimizada: déjala abierta y visible con la venta.");
  EXPECT_EQ(got.method, "OCR · captura —");
}

}  // namespace
}  // namespace mercavo
