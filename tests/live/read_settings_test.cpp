/*
 * Tests how the live reader picks a grid profile and runs a single read. choose_layout_profile
 * prefers a stored layout for any program, then the built-in profile for the exact "sicar" key,
 * then the generic profile, and its flag says whether the choice was specific. read_program_once
 * takes the argument program unless it is empty, else the configured one, and carries over the
 * configured method and preferred capture. With no program anywhere it returns an error text.
 */
#include "live/read_settings.hpp"

#include <gtest/gtest.h>

#include "records/builtin_profiles.hpp"

namespace mercavo {
namespace {

// The name "aprendido" and the Learned block let tests tell this profile apart from the built-in
// ones.
GridProfile learned_profile() {
  GridProfile profile = build_generic_profile();
  profile.name = "aprendido";
  profile.learned = Learned{};
  profile.learned->header_y = 0.25f;
  profile.learned->amount_x = 0.9f;
  return profile;
}

// learned is compared only by presence, not by its coordinates, which is enough to tell a stored
// layout from a built-in profile.
bool same_profile(const GridProfile& a, const GridProfile& b) {
  return a.name == b.name && a.qty_kw == b.qty_kw && a.desc_kw == b.desc_kw &&
         a.price_kw == b.price_kw && a.amount_kw == b.amount_kw && a.total_kw == b.total_kw &&
         a.stop_kw == b.stop_kw && a.two_line == b.two_line && a.require_total == b.require_total &&
         a.qty_sum == b.qty_sum && a.learned.has_value() == b.learned.has_value();
}

TEST(ChooseLayoutProfile, StoredLayoutThenSicarThenGeneric) {
  const struct {
    std::optional<std::string> program;
    bool with_layout;
    GridProfile expected;
    bool specific;
  } cases[] = {
      {"sicar", true, learned_profile(), true},
      {"eleventa", true, learned_profile(), true},
      {std::nullopt, true, learned_profile(), true},
      {"sicar", false, build_sicar_profile(), true},
      {"SICAR", false, build_generic_profile(), false},  // the key is compared exactly
      {"eleventa", false, build_generic_profile(), false},
      {"title:Caja", false, build_generic_profile(), false},
      {std::nullopt, false, build_generic_profile(), false},
  };
  for (const auto& c : cases) {
    AppConfig settings;
    settings.program = c.program;
    // The stored layout wins whatever program is set, even when none is.
    if (c.with_layout) settings.layout = learned_profile();
    auto [profile, specific] = choose_layout_profile(settings);
    EXPECT_TRUE(same_profile(profile, c.expected)) << c.program.value_or("(none)");
    EXPECT_EQ(specific, c.specific) << c.program.value_or("(none)");
  }
}

class ReadProgramOnce : public ::testing::Test {
 protected:
  // Each test gets a fresh LiveShared, so config changes do not leak between tests.
  LiveShared live{{}, nullptr};
};

TEST_F(ReadProgramOnce, ArgumentWinsThenTheConfiguredProgram) {
  live.state.config.program = "eleventa";
  live.state.config.method = "ocr";
  live.state.preferred_capture = "screen";

  auto given = read_program_once(live, std::string("sicar"));
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->program, "sicar");
  EXPECT_TRUE(same_profile(given->profile, build_sicar_profile()));
  EXPECT_TRUE(given->specific_profile);
  EXPECT_EQ(given->method, "ocr");
  EXPECT_EQ(given->capture_method, "screen");

  // An empty string counts as no argument, the same as nullopt, and falls back to the configured
  // program.
  for (const std::optional<std::string>& absent :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto configured = read_program_once(live, absent);
    ASSERT_TRUE(configured.has_value());
    EXPECT_EQ(configured->program, "eleventa");
    // The configured program has no built-in profile and no layout is stored, so the generic
    // profile is used and is not specific.
    EXPECT_FALSE(configured->specific_profile);
  }
}

TEST_F(ReadProgramOnce, NoProgramAnywhereIsAnError) {
  // A stored layout alone is not enough: a program is still required.
  live.state.config.layout = learned_profile();
  for (const std::optional<std::string>& absent :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto result = read_program_once(live, absent);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Primero elige el programa de venta.");
  }
}

TEST_F(ReadProgramOnce, StoredLayoutIsUsedForAnyProgramAndNothingChanges) {
  live.state.config.program = "sicar";
  live.state.config.layout = learned_profile();
  auto result = read_program_once(live, std::string("title:Caja 1"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->program, "title:Caja 1");
  EXPECT_EQ(result->profile.name, "aprendido");
  EXPECT_TRUE(result->specific_profile);
  // Neither method nor preferred capture is set here, so both stay empty.
  EXPECT_FALSE(result->method.has_value());
  EXPECT_FALSE(result->capture_method.has_value());
  // The live settings keep their own program.
  EXPECT_EQ(live.state.config.program, "sicar");
  // The lock is free again.
  EXPECT_TRUE(live.mutex.try_lock());
  live.mutex.unlock();
}

}  // namespace
}  // namespace mercavo
