// Calibration on a real X server: the simulated SICAR window is captured and read by Tesseract,
// the sale table's layout learned from it, and the learned profile then reads another sale on
// the same screen. A window of the program over the sale stops the calibration.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "capture/pos_window_reader.hpp"
#include "cart_parse/money_tokens.hpp"
#include "live/calibration_run.hpp"
#include "records/profile_json.hpp"
#include "support/support_thread.hpp"
#include "support_files/x_reader_rig.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

namespace fs = std::filesystem;
using test::FakeSale;

// Fixture for live calibration: each test gets its own X reader rig with a fake point-of-sale
// window, a support store under the rig's folder, and live shared state whose config names the
// program being read.
class CalibrationOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    // No folder holds a bridge library; calibration never asks the bridge anyway.
    auto rig = test::XReaderRig::start();
    ASSERT_TRUE(rig.has_value()) << rig.error();
    rig_ = std::move(*rig);
    // APPDATA points into the rig's folder, and the support store opens under that same path,
    // which is where captures() expects the calibration file to be saved.
    rig_->environment().set("APPDATA", (rig_->folder() / "appdata").string());
    SupportServices support_services;
    support_services.env = &rig_->environment();
    support_ = open_support_store(rig_->folder() / "appdata" / "com.norvale.mercavo.connector",
                                  support_services);
    live_ = std::make_shared<LiveShared>(support_->data_folder, support_);
    // calibrate_layout is given no program of its own (nullopt), so this config entry is what
    // names the program for the shared state.
    live_->state.config.program = "sicar";
  }

  // The first call starts the fake window with the sale written to venta.json; later calls swap
  // the sale inside the running window, so one test can show two sales on the same screen.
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

  std::expected<JsonValue, std::string> calibrate() {
    CalibrationWindowRead read = [this](std::string_view program, const GridProfile& profile,
                                        const std::optional<std::string>& preferred) {
      // Calibration reads through the "ocr" reader and passes the preferred argument through; its
      // two flags are the reverse of live_read's (false, true against true, false).
      return read_pos_window(rig_->services(), program, std::string("ocr"), profile, false,
                             preferred, true);
    };
    CalibrationServices services{std::move(read), platform::system_files(), rig_->environment(),
                                 platform::system_clock()};
    // Yields the JSON answer on success or the user-facing error text; on success the shared state
    // also receives calibration_rows, checked under the mutex below.
    return calibrate_layout(*live_, std::nullopt, services);
  }

  // A live read of the window with the given profile, as the reading loop makes it.
  WindowRead live_read(const GridProfile& profile) {
    return read_pos_window(rig_->services(), "sicar", std::nullopt, profile, true, std::nullopt,
                           false);
  }

  fs::path captures() const {
    return rig_->folder() / "appdata" / "com.norvale.mercavo.connector" / "captures";
  }

  std::unique_ptr<test::XReaderRig> rig_;
  std::shared_ptr<SupportState> support_;
  std::shared_ptr<LiveShared> live_;
  std::unique_ptr<test::FakePosWindow> pos_;
};

// The JSON cart (value form) is exactly the sale on the screen, wrapped names whole.
void expect_json_cart_is(const nlohmann::json& cart, const FakeSale& sale) {
  // Asserting the size first keeps the index loop below from reading past the end of
  // cart["items"].
  ASSERT_EQ(cart["items"].size(), sale.items.size()) << cart.dump();
  for (std::size_t i = 0; i < sale.items.size(); ++i) {
    const auto& want = sale.items[i];
    const auto& item = cart["items"][i];
    EXPECT_EQ(item["name"], want.name) << i;
    EXPECT_DOUBLE_EQ(item["qty"].get<double>(), std::stod(want.qty)) << i;
    // Money text is parsed to cents, so "$14.00" becomes 1400; the dereference relies on every
    // sample amount being well formed.
    EXPECT_EQ(item["price_cents"].get<std::int64_t>(), *parse_money_cents(want.price)) << i;
    EXPECT_EQ(item["amount_cents"].get<std::int64_t>(), *parse_money_cents(want.amount)) << i;
  }
  EXPECT_EQ(cart["total_cents"].get<std::int64_t>(), *parse_money_cents(sale.total));
}

void expect_cart_is(const WindowRead& got, const FakeSale& sale) {
  // Error and paused are checked first and printed when set, so a failed read reports its reason
  // rather than a missing cart.
  ASSERT_FALSE(got.error) << *got.error;
  ASSERT_FALSE(got.paused) << *got.paused;
  ASSERT_TRUE(got.cart);
  ASSERT_EQ(got.cart->items.size(), sale.items.size());
  for (std::size_t i = 0; i < sale.items.size(); ++i) {
    const auto& want = sale.items[i];
    const CartItem& item = got.cart->items[i];
    EXPECT_EQ(item.name, want.name) << i;
    EXPECT_DOUBLE_EQ(item.qty, std::stod(want.qty)) << i;
    EXPECT_EQ(item.price_cents, parse_money_cents(want.price)) << i;
    // amount_cents is wrapped in an optional so it can be compared with the optional that
    // parse_money_cents returns.
    EXPECT_EQ(std::optional<std::int64_t>(item.amount_cents), parse_money_cents(want.amount)) << i;
  }
  EXPECT_EQ(got.cart->total_cents, parse_money_cents(sale.total));
}

// A different sale of seven lines, including a fractional quantity (0.750 × $159.00 = $119.25),
// whose amounts sum to $382.40; reading it shows the learned profile works on more than the sale
// it came from.
FakeSale other_sale() {
  FakeSale sale;
  sale.items = {{"3", "Agua natural 1.5 L", "$14.00", "$42.00"},
                {"0.750", "Jamón de pavo", "$159.00", "$119.25"},
                {"1", "Café soluble clásico", "$89.00", "$89.00"},
                {"2", "Galletas marías", "$16.50", "$33.00"},
                {"1", "Papel higiénico 4 rollos", "$36.75", "$36.75"},
                {"1", "Aceite vegetal 850 ml", "$45.00", "$45.00"},
                {"4", "Limón agrio", "$4.35", "$17.40"}};
  sale.total = "$382.40";
  sale.articles = 12;
  return sale;
}

TEST_F(CalibrationOnX, LearnsALayoutThatReadsThisSaleAndTheNext) {
  const FakeSale first = test::sample_sale();
  show(first);
  const auto answer = calibrate();
  ASSERT_TRUE(answer) << answer.error();
  const nlohmann::json json = nlohmann::json::parse(answer->to_compact());
  const nlohmann::json& calibration = json["calibration"];
  // The note reports the sample sale's own counts: 5 products and a total of $262.50.
  EXPECT_EQ(calibration["note"], "Todo cuadra: 5 productos y total $262.50.");
  EXPECT_EQ(calibration["checks"]["status"], "ok");
  expect_json_cart_is(calibration["read"]["cart"], first);

  // The answer's path names the saved calibration capture, which must sit in the captures folder
  // under the expected prefix.
  const fs::path path = json["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), captures());
  EXPECT_TRUE(path.filename().string().starts_with("calibracion-sicar-"));
  EXPECT_TRUE(fs::exists(path));
  {
    // calibration_rows is shared live state, so it is only read under the live mutex.
    std::lock_guard lock(live_->mutex);
    ASSERT_TRUE(live_->state.calibration_rows);
    EXPECT_FALSE(live_->state.calibration_rows->items.empty());
    EXPECT_EQ(live_->state.calibration_rows->width, 1366.0f);
  }

  // The profile the user would accept, as the web interface sends it back.
  auto profile = read_grid_profile(calibration["profile"]);
  ASSERT_TRUE(profile) << profile.error();
  ASSERT_TRUE(profile->learned);
  EXPECT_FALSE(profile->two_line);
  EXPECT_TRUE(profile->require_total);

  // The accepted profile reads the calibrated sale live, then the second sale after show()
  // replaces it in the same window.
  expect_cart_is(live_read(*profile), first);
  const FakeSale second = other_sale();
  show(second);
  expect_cart_is(live_read(*profile), second);
}

TEST_F(CalibrationOnX, ACoveredWindowIsNotLearnedFrom) {
  show(test::sample_sale());
  // Places a covering window over part of the sale before calibrating.
  ASSERT_TRUE(pos_->command("cover 300 200 500 300").has_value());
  const auto answer = calibrate();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "No se puede calibrar: SICAR tiene una ventana encima (Aviso del sistema). Ciérrala "
            "y vuelve a calibrar.");
  // Passes when the captures folder is missing or empty, so a refused calibration leaves no
  // capture file behind.
  EXPECT_FALSE(fs::exists(captures()) && !fs::is_empty(captures()));
  {
    std::lock_guard lock(live_->mutex);
    // A refused calibration stores no rows in the shared state.
    EXPECT_FALSE(live_->state.calibration_rows);
  }

  // Once the cover is removed, the same calibration succeeds, so the refusal above came only from
  // the covering window.
  ASSERT_TRUE(pos_->command("uncover").has_value());
  const auto again = calibrate();
  ASSERT_TRUE(again) << again.error();
}

}  // namespace
}  // namespace mercavo
