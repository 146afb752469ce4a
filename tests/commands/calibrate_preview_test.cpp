// calibrate_preview through the dispatcher, over the words a calibration kept: the profile in
// either shape, a total chosen on the picture, the checks, and nothing stored.

#include <gtest/gtest.h>

#include "command_world.hpp"
#include "commands/calibration_command_family.hpp"
#include "layout/screen_layout.hpp"
#include "records/builtin_profiles.hpp"
#include "records/layout_json.hpp"
#include "records/profile_json.hpp"
#include "support_files/screen_fixtures.hpp"

namespace mercavo {
namespace {

using nlohmann::json;
using testing::CommandWorld;

// Each test gets a fresh CommandWorld and a laid-out four-line sale; no calibration is kept until
// a test calls keep_calibration.
class CalibratePreview : public ::testing::Test {
 protected:
  void SetUp() override {
    // The width is changed before layout_sale_screen, so the shot is laid out at 1366 wide and
    // shot_.width carries that size.
    fixtures::SaleScreen screen = fixtures::sample_sale(4);
    screen.width = 1366;
    shot_ = fixtures::layout_sale_screen(screen);
  }
  void keep_calibration() {
    w_.with_state([&](LiveState& s) {
      // Runs under the live mutex through with_state and stores the shot's words and size, which
      // is the state calibrate_preview reads from.
      s.calibration_rows = CalibrationRows{shot_.items, shot_.width, shot_.height};
    });
  }
  // A failure answer fails the test inside Answer::json, and this then returns null.
  json preview(const std::string& payload) {
    auto answer = w_.answer_of("calibrate_preview", payload);
    return answer->json();
  }

  CommandWorld w_;
  fixtures::ScreenShot shot_;
};

TEST_F(CalibratePreview, BeforeAnyCalibrationOrWithAnInvalidProfile) {
  // With no calibration rows kept, even a valid empty profile gets this failure.
  EXPECT_EQ(w_.answer_of("calibrate_preview", R"({"profile":{}})")->failure(),
            "Primero calibra con una venta.");
  // The profile is read first: an invalid one is an argument failure even without calibration.
  EXPECT_EQ(w_.answer_of("calibrate_preview", R"({"profile":{"qty_kw":"cant"}})")->failure(),
            "invalid args `profile` for command `calibrate_preview`: invalid type: string "
            "\"cant\", expected a sequence");
}

// An empty profile object is filled from the generic profile, and with the kept words the whole
// preview succeeds.
TEST_F(CalibratePreview, AnEmptyProfileIsTheGenericOne) {
  keep_calibration();
  auto answer = w_.answer_of("calibrate_preview", R"({"profile":{}})");
  // top_level_keys reads the raw answer text in written order, so this checks the key set and also
  // its order.
  EXPECT_EQ(testing::top_level_keys(answer->text),
            (std::vector<std::string>{"checks", "profile", "read"}));
  const json got = answer->json();
  EXPECT_EQ(got["profile"],
            json::parse(grid_profile_to_json(build_generic_profile()).to_compact()));
  EXPECT_EQ(got["checks"]["status"], "ok") << got["checks"].dump();
  ASSERT_TRUE(got["read"].is_object());
  EXPECT_EQ(got["read"]["cart"]["items"].size(), 4u);
  // The fixture is rebuilt with the same count of four lines, so its amounts sum is the total the
  // read must find.
  EXPECT_EQ(got["read"]["cart"]["total_cents"],
            fixtures::amounts_sum(fixtures::sample_sale(4).lines));
  // The same detection the layout code makes on the kept words.
  const auto read = detect_screen_layout(shot_.items, build_generic_profile(),
                                         ImageSize{shot_.width, shot_.height});
  ASSERT_TRUE(read.has_value());
  // The comparison is exact: the position in the answer must come back as the very float this
  // detection gives.
  EXPECT_EQ(got["read"]["grid"]["amount_x"].get<float>(), read->grid.amount_x);
  EXPECT_EQ(got["read"]["lines_per_item"].size(), read->lines_per_item.size());
}

TEST_F(CalibratePreview, TheTotalChosenOnThePicture) {
  keep_calibration();
  // Only one of the two: the profile as sent.
  for (const char* payload : {R"({"profile":{},"fx":0.3})", R"({"profile":{},"fy":0.3})",
                              R"({"profile":{},"fx":null,"fy":0.3})"}) {
    const json got = preview(payload);
    EXPECT_EQ(got["profile"]["learned"], nullptr) << payload;
    EXPECT_EQ(got["profile"]["require_total"], false) << payload;
  }
  // Both: a learned layout with the total's place, every other position zero or absent.
  const json got = preview(R"({"profile":{},"fx":0.3,"fy":0.85})");
  EXPECT_EQ(got["profile"]["require_total"], true);
  EXPECT_EQ(got["profile"]["learned"],
            json::parse(R"({"amount_left":null,"amount_x":0,"desc_left":null,"desc_right":null,)"
                        R"("desc_x":0,"header_y":0,"price_left":null,"price_x":null,"qty_x":null,)"
                        R"("total_at":[0.3,0.85]})"));
  // A learned layout that came with the profile keeps its positions.
  const json kept = preview(
      R"({"profile":{"learned":{"header_y":0.25,"desc_x":0.4,"amount_x":0.9,"desc_left":0.1}},)"
      R"("fx":0.5,"fy":0.75})");
  EXPECT_EQ(kept["profile"]["learned"]["header_y"], 0.25);
  EXPECT_EQ(kept["profile"]["learned"]["desc_left"], 0.1);
  EXPECT_EQ(kept["profile"]["learned"]["total_at"], json::parse("[0.5,0.75]"));
}

TEST_F(CalibratePreview, TheArrayShapeAndItsLimits) {
  keep_calibration();
  const GridProfile sicar = build_sicar_profile();
  // The array lists the fields in this fixed order, and its eleventh element is null; the preview
  // still rebuilds exactly the SICAR profile's JSON.
  const json as_array = json::array({sicar.name, sicar.qty_kw, sicar.desc_kw, sicar.price_kw,
                                     sicar.amount_kw, sicar.total_kw, sicar.stop_kw, sicar.two_line,
                                     sicar.require_total, sicar.qty_sum, nullptr});
  const json got = preview(json{{"profile", as_array}}.dump());
  EXPECT_EQ(got["profile"], json::parse(grid_profile_to_json(sicar).to_compact()));
  // Fewer elements: the rest from the generic profile.
  const json short_one = preview(R"({"profile":["mío",["cant"]]})");
  EXPECT_EQ(short_one["profile"]["name"], "mío");
  EXPECT_EQ(short_one["profile"]["qty_kw"], json::array({"cant"}));
  EXPECT_EQ(short_one["profile"]["stop_kw"], json(build_generic_profile().stop_kw));
}

TEST_F(CalibratePreview, NoTableFoundAndNothingIsStored) {
  keep_calibration();
  // Keywords that match no kept word, so no product table can be found.
  const json got =
      preview(R"({"profile":{"qty_kw":["zzz"],"desc_kw":["yyy"],"amount_kw":["xxx"]}})");
  EXPECT_EQ(got["read"], nullptr);
  EXPECT_EQ(got["checks"]["status"], "error");
  EXPECT_EQ(got["checks"]["issues"],
            json::array({"No se encontró la tabla de productos en esta captura."}));
  // A preview only reads: the kept rows remain whole and no layout reaches the saved settings.
  w_.with_state([&](LiveState& s) {
    ASSERT_TRUE(s.calibration_rows.has_value());
    EXPECT_EQ(s.calibration_rows->items.size(), shot_.items.size());
    EXPECT_EQ(s.config.layout, std::nullopt);
  });
}

// put_f32_field widens the float, so to_compact prints 0.3f as 0.30000001192092896 and 612.7f as
// 612.7000122070312. calibration_answer_text rewrites only the 32-bit fields in their shortest
// form, 0.3 and 612.7, while the put_f64_field value keeps all its digits.
TEST(CalibrationAnswerText, PositionsInTheirShortest32BitForm) {
  // 0.3f widened is 0.30000001192092896; the answer says 0.3 again. A 64-bit value elsewhere
  // keeps its own digits.
  JsonValue learned = JsonValue::object();
  put_f32_field(learned, "header_y", 0.3f);
  JsonValue grid = JsonValue::object();
  put_f32_field(grid, "desc_x", 612.7f);
  JsonValue read = JsonValue::object();
  read.set("grid", grid);
  put_f64_field(read, "qty", 0.30000001192092896);
  JsonValue profile = JsonValue::object();
  profile.set("learned", learned);
  JsonValue answer = JsonValue::object();
  answer.set("profile", profile);
  answer.set("read", read);
  EXPECT_EQ(answer.to_compact(),
            R"({"profile":{"learned":{"header_y":0.30000001192092896}},"read":{"grid":{"desc_x":)"
            R"(612.7000122070312},"qty":0.30000001192092896}})");
  EXPECT_EQ(calibration_answer_text(answer),
            R"({"profile":{"learned":{"header_y":0.3}},"read":{"grid":{"desc_x":612.7},)"
            R"("qty":0.30000001192092896}})");
}

}  // namespace
}  // namespace mercavo
