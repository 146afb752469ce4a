// The frame cache through a scripted recogniser: when a frame is recognised again, what is
// recognised (the whole frame or its table area), and what each cache slot holds afterwards.

#include "capture/frame_cache.hpp"

#include "capture/ocr_reader.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "layout/screen_layout.hpp"
#include "platform/fake/fake_text_recognizer.hpp"
#include "records/builtin_profiles.hpp"
#include "support_files/screen_fixtures.hpp"

namespace mercavo {
namespace {

using platform::FakeTextRecognizer;
using platform::OcrWord;

// Builds a width x height frame of four bytes per pixel, all 255, so every channel including alpha
// is white; 64 x 48 gives 12288 bytes. Widening width to std::size_t before multiplying keeps the
// byte count from wrapping in 32 bits.
BgraImage white_frame(std::uint32_t width, std::uint32_t height) {
  BgraImage frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.assign(std::size_t{width} * height * 4, 255);
  return frame;
}

// Writes one byte of pixel (x, y) at offset (y * width + x) * 4 + channel; the cases below treat
// channel 0 as blue, 1 as green, 2 as red and 3 as alpha. For (8, 4) in a 64-wide frame with
// channel 2 that is byte (4 * 64 + 8) * 4 + 2 = 1058. The parameter named blue is the value
// written to whichever channel is given.
void set_pixel(BgraImage& frame, std::uint32_t x, std::uint32_t y, std::uint8_t blue,
               std::size_t channel = 0) {
  frame.pixels[(std::size_t{y} * frame.width + x) * 4 + channel] = blue;
}

// The words as the recogniser sees them: those inside the area from (left, top), relative to
// it and enlarged by `scale`.
std::vector<OcrWord> as_seen(const std::vector<TextItem>& items, float left, float top,
                             float scale) {
  // A word is kept whole when its top-left corner lies in the area, even if it runs past the
  // area's edges. With left 100 and scale 2, an item at x 150 and 30 wide becomes x 100 and 60
  // wide.
  std::vector<OcrWord> words;
  for (const TextItem& item : items) {
    if (item.x < left || item.y < top) continue;
    words.push_back({item.text, (item.x - left) * scale, (item.y - top) * scale, item.width * scale,
                     item.height * scale});
  }
  return words;
}

// A sale screen's words and a frame of its size (800 wide: enlarged 2x for recognition).
struct Scene {
  // The laid-out screen's text items in frame coordinates, used both to script the fake and as the
  // expected result.
  fixtures::ScreenShot shot;
  // Only white pixels: the words come from the fake, so the pixels matter only for hashing and
  // cropping.
  BgraImage frame;
  // The cache keys depend on this profile's content, so the tests that change it edit this member.
  GridProfile profile = build_sicar_profile();

  // Lays out sample_sale(products) at the given screen width and sizes the frame from the
  // resulting shot, so the frame and the words share one coordinate system.
  explicit Scene(std::size_t products = 4, float width = 800) {
    fixtures::SaleScreen screen = fixtures::sample_sale(products);
    screen.width = width;
    shot = fixtures::layout_sale_screen(screen);
    frame = white_frame(static_cast<std::uint32_t>(shot.width),
                        static_cast<std::uint32_t>(shot.height));
  }
  // The enlargement the tests expect the reader to apply: a frame under 1400 wide and under 900
  // high is seen doubled, so 800 wide gives 2.0 and 1500 wide gives 1.0.
  float scale() const { return frame.width < 1400 && frame.height < 900 ? 2.0f : 1.0f; }
  // The whole frame as the recogniser would report it: every item, scaled.
  std::vector<OcrWord> whole() const { return as_seen(shot.items, 0, 0, scale()); }
  // The crop from the region's corner as the recogniser would report it, in crop coordinates; the
  // reader must map these back to frame coordinates.
  std::vector<OcrWord> area(const TableRegion& region) const {
    return as_seen(shot.items, static_cast<float>(region.left), static_cast<float>(region.top),
                   scale());
  }
  // The region the cache should remember after a whole-frame read: the header's left and top each
  // moved back 10 pixels, clamped at 0, keyed by the profile and frame size. EXPECT_TRUE is used
  // here because gtest's fatal assertions need a function that returns void.
  TableRegion expected_region() const {
    const auto grid = find_table_header(shot.items, profile);
    EXPECT_TRUE(grid);
    return {profile_cache_key(profile), frame.width, frame.height,
            static_cast<std::uint32_t>(std::max(grid->left_x - 10, 0.0f)),
            static_cast<std::uint32_t>(std::max(grid->header_y - 10, 0.0f))};
  }
};

// Compares in order, texts exactly and positions and sizes within 1e-3, so rounding from scaling
// words back to frame coordinates passes; each geometry check names the word when it fails.
void expect_same_items(const std::vector<TextItem>& got, const std::vector<TextItem>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_NEAR(got[i].x, want[i].x, 1e-3) << got[i].text;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-3) << got[i].text;
    EXPECT_NEAR(got[i].width, want[i].width, 1e-3) << got[i].text;
    EXPECT_NEAR(got[i].height, want[i].height, 1e-3) << got[i].text;
  }
}

// Folds the two optionals into one number, -1 for no layout or no total, so two reads can be
// compared with a single EXPECT_EQ.
std::int64_t total_of(const FrameRead& read) {
  return read.layout && read.layout->cart.total_cents ? *read.layout->cart.total_cents : -1;
}

// Pins the hash of a one-pixel frame and of an empty frame, so any change to how bytes or sizes
// are mixed in fails here.
TEST(FrameHash, KnownValues) {
  BgraImage one = white_frame(1, 1);
  one.pixels = {10, 20, 30, 40};
  EXPECT_EQ(frame_hash(one), 0x2c6e45c39870bd8cull);
  EXPECT_EQ(frame_hash(BgraImage{}), 0xcbf29ce484222325ull);
}

// The cases show the sampling rule: only pixels whose column and row are both multiples of 4
// count, and only their blue, green and red bytes. In a 64 x 48 frame the last sampled pixel is
// (60, 44), and (63, 47) is never read.
TEST(FrameHash, WhatCountsAndWhatDoesNot) {
  const BgraImage base = white_frame(64, 48);
  const std::uint64_t h = frame_hash(base);
  struct Case {
    std::uint32_t x, y;
    std::size_t channel;
    bool changes;
    const char* why;
  } cases[] = {
      {0, 0, 0, true, "the first pixel's blue"},
      {8, 4, 2, true, "a sampled pixel's red"},
      {60, 44, 1, true, "the last sampled pixel's green"},
      {8, 4, 3, false, "alpha never counts"},
      {3, 4, 0, false, "column not a multiple of 4"},
      {8, 5, 0, false, "row not a multiple of 4"},
      {63, 47, 0, false, "the last pixel is not sampled"},
  };
  // Each case sets one byte of a fresh copy of base to 7, which differs from white 255, so the
  // comparison with h sees exactly that one byte changed.
  for (const Case& c : cases) {
    BgraImage frame = base;
    set_pixel(frame, c.x, c.y, 7, c.channel);
    EXPECT_EQ(frame_hash(frame) != h, c.changes) << c.why;
  }
}

TEST(FrameHash, SizeCountsAndShortBuffersAreSafe) {
  BgraImage wide = white_frame(8, 2);
  BgraImage tall = white_frame(2, 8);
  // Both frames hold 64 identical white bytes, so only the width and height can make the hashes
  // differ.
  EXPECT_NE(frame_hash(wide), frame_hash(tall)) << "same bytes, other size";

  BgraImage short_frame = white_frame(8, 8);
  short_frame.pixels.resize(4 * 8 + 3);  // one row and three bytes of the next
  BgraImage one_row = white_frame(8, 8);
  one_row.pixels.resize(4 * 8);
  // Row 4 starts at byte 128: beyond both buffers, so both hash only row 0.
  EXPECT_EQ(frame_hash(short_frame), frame_hash(one_row));
}

// Each added case changes one part of a copy of the profile, and every such change must alter the
// key. Building the same profile twice must give the same key, or stored reads would never match.
TEST(ProfileKey, CoversEveryPartOfTheProfile) {
  const GridProfile base = build_sicar_profile();
  const std::string key = profile_cache_key(base);
  EXPECT_EQ(profile_cache_key(build_sicar_profile()), key);

  std::vector<std::pair<const char*, GridProfile>> changed;
  // Copies base every time, so changes don't pile up and each case differs from base in one part
  // only.
  auto add = [&](const char* why, auto change) {
    GridProfile p = base;
    change(p);
    changed.emplace_back(why, p);
  };
  add("name", [](GridProfile& p) { p.name = "generic"; });
  add("keyword", [](GridProfile& p) { p.amount_kw.insert(p.amount_kw.begin(), "total"); });
  add("stop word", [](GridProfile& p) { p.stop_kw.pop_back(); });
  add("flag", [](GridProfile& p) { p.require_total = !p.require_total; });
  add("learned layout", [](GridProfile& p) { p.learned = Learned{}; });
  add("learned edge", [](GridProfile& p) {
    p.learned = Learned{};
    p.learned->amount_left = 0.75f;
  });
  add("learned total", [](GridProfile& p) {
    p.learned = Learned{};
    p.learned->total_at = std::pair{0.5f, 0.9f};
  });
  for (const auto& [why, profile] : changed) EXPECT_NE(profile_cache_key(profile), key) << why;
}

// The first read recognises the enlarged whole frame. The second, with the same pixels and
// profile, is answered from the stored read: unchanged is set and the recogniser is not called
// again.
TEST(FrameCacheRead, UnchangedFrameIsAnsweredFromTheLastRead) {
  Scene scene;
  FrameCache cache;
  FakeTextRecognizer fake;
  fake.push_words(scene.whole());

  auto first = ocr_frame_cached(cache, fake, scene.frame, scene.profile, true);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->unchanged);
  ASSERT_TRUE(first->layout);
  expect_same_items(first->items, scene.shot.items);
  EXPECT_EQ(fake.call_count(), 1u);
  // The 800-wide frame is recognised at 1600 wide.
  EXPECT_EQ(fake.calls()[0].width, scene.frame.width * 2) << "enlarged whole frame";

  auto second = ocr_frame_cached(cache, fake, scene.frame, scene.profile, true);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->unchanged);
  EXPECT_EQ(fake.call_count(), 1u) << "no recognition";
  expect_same_items(second->items, first->items);
  EXPECT_EQ(total_of(*second), total_of(*first));
  EXPECT_EQ(second->layout->cart.items.size(), first->layout->cart.items.size());
}

// The fake answers each call with the next pushed reply. The first reply holds the misread total,
// so the cart lines don't add up to it, and the reader asks again with another_way 1 and takes the
// agreeing words. use_cache is false, so the second part reads the same frame afresh.
TEST(FrameCacheRead, ATableWhoseLinesMissTheTotalIsReadAgainAndTheAgreeingWordsTaken) {
  Scene scene;
  FrameCache cache;
  FakeTextRecognizer fake;
  // The first reading misreads the total; the first other way reads it right.
  const std::int64_t total = fixtures::amounts_sum(fixtures::sample_sale(4).lines);
  const std::string right = fixtures::money_text(total);
  std::vector<OcrWord> misread = scene.whole();
  const auto at = std::find_if(misread.begin(), misread.end(),
                               [&](const OcrWord& w) { return w.text == right; });
  ASSERT_NE(at, misread.end());
  // 3000 cents more than the lines add up to.
  at->text = fixtures::money_text(total + 3000);
  fake.push_words(misread);
  fake.push_words(scene.whole());
  auto read = ocr_frame_cached(cache, fake, scene.frame, scene.profile, false);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(total_of(*read), total);
  ASSERT_EQ(fake.call_count(), 2u);
  EXPECT_EQ(fake.calls()[1].options.another_way, 1u);
  // The stored read for this frame and profile holds the agreeing total, not the first reading's.
  EXPECT_EQ(total_of(*cache.find(profile_cache_key(scene.profile), scene.frame.width,
                                 scene.frame.height, frame_hash(scene.frame))),
            total)
      << "the last read holds what was taken";

  // No other way makes the lines agree: the first reading stands.
  fake.push_words(misread);
  // From here on, every call with no pushed reply gets this reply, so the retry finds no other way
  // and the reader keeps the misread.
  fake.set_default(std::string(platform::kOcrNoOtherWay));
  read = ocr_frame_cached(cache, fake, scene.frame, scene.profile, false);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(total_of(*read), total + 3000);
  // Two calls from the first part, then the misread reading and the refused retry.
  EXPECT_EQ(fake.call_count(), 4u);
}

// Each case reads once with use_cache true, makes one change, then reads again, and the recogniser
// must be called a second time. Pixels (400, 200) and (4, 4) have both coordinates multiples of 4,
// so the hash samples them.
TEST(FrameCacheRead, WhatMakesTheFrameReadAgain) {
  struct Case {
    const char* why;
    std::function<void(Scene&)> change;
    bool use_cache = true;
  } cases[] = {
      {"use_cache off", [](Scene&) {}, false},
      {"a sampled pixel changed", [](Scene& s) { set_pixel(s.frame, 400, 200, 0); }},
      {"a sampled pixel's red", [](Scene& s) { set_pixel(s.frame, 4, 4, 0, 2); }},
      {"another size", [](Scene& s) { s.frame = white_frame(s.frame.width, s.frame.height + 1); }},
      {"same name, new learned layout",
       [](Scene& s) {
         s.profile.learned = Learned{};
         s.profile.learned->amount_left = 0.8f;
       }},
      {"same name, another keyword", [](Scene& s) { s.profile.desc_kw.push_back("producto"); }},
      {"same content, other name", [](Scene& s) { s.profile.name = "mi-caja"; }},
  };
  for (const Case& c : cases) {
    Scene scene;
    FrameCache cache;
    FakeTextRecognizer fake;
    // A default reply answers every call, crop or whole, with the whole frame's words, so the
    // second read succeeds whichever area the reader picks.
    fake.set_default(std::vector<platform::OcrLine>{{scene.whole()}});
    ASSERT_TRUE(ocr_frame_cached(cache, fake, scene.frame, scene.profile, true));
    c.change(scene);
    auto again = ocr_frame_cached(cache, fake, scene.frame, scene.profile, c.use_cache);
    ASSERT_TRUE(again) << c.why << ": " << again.error();
    EXPECT_FALSE(again->unchanged) << c.why;
    EXPECT_EQ(fake.call_count(), 2u) << c.why;
  }
}

// These are changes the hash ignores, or a profile with the same content, so the second read is
// answered from the stored one. Neither coordinate of (401, 202) is a multiple of 4.
TEST(FrameCacheRead, WhatDoesNotMakeTheFrameReadAgain) {
  struct Case {
    const char* why;
    std::function<void(Scene&)> change;
  } cases[] = {
      {"alpha bytes", [](Scene& s) { set_pixel(s.frame, 400, 200, 0, 3); }},
      {"a pixel between the sampled ones", [](Scene& s) { set_pixel(s.frame, 401, 202, 0); }},
      {"a copy of the profile", [](Scene& s) { s.profile = build_sicar_profile(); }},
  };
  for (const Case& c : cases) {
    Scene scene;
    FrameCache cache;
    FakeTextRecognizer fake;
    fake.push_words(scene.whole());
    ASSERT_TRUE(ocr_frame_cached(cache, fake, scene.frame, scene.profile, true));
    c.change(scene);
    auto again = ocr_frame_cached(cache, fake, scene.frame, scene.profile, true);
    ASSERT_TRUE(again) << c.why;
    EXPECT_TRUE(again->unchanged) << c.why;
    EXPECT_EQ(fake.call_count(), 1u) << c.why;
  }
}

// A calibration saves a new layout under the profile's old name; the same screen must then be
// read with the new layout, not answered with the cart of the old one.
TEST(FrameCacheRead, NewLayoutUnderTheSameNameReadsTheScreenAnew) {
  Scene scene;
  FrameCache cache;
  FakeTextRecognizer fake;
  fake.set_default(std::vector<platform::OcrLine>{{scene.whole()}});
  GridProfile old_layout = scene.profile;
  // A required total with a keyword the screen lacks: the reader finds no layout but still stores
  // the read.
  old_layout.require_total = true;
  old_layout.total_kw = {"pagar"};  // the screen says TOTAL: no read with this profile
  auto before = ocr_frame_cached(cache, fake, scene.frame, old_layout, true);
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->layout);

  GridProfile calibrated = old_layout;  // same name
  calibrated.total_kw = {"total"};
  // total_kw differs, so the profile key differs even though the name is the same, and the stored
  // read without a layout is not reused.
  auto after = ocr_frame_cached(cache, fake, scene.frame, calibrated, true);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->unchanged);
  ASSERT_TRUE(after->layout) << "read with the calibrated profile";
  EXPECT_EQ(total_of(*after), fixtures::amounts_sum(fixtures::sample_sale(4).lines));
}

// use_cache false skips the lookup but still stores the read, so the next call with use_cache true
// is answered from it without a second recognition.
TEST(FrameCacheRead, UseCacheOffStillFillsTheLastRead) {
  Scene scene;
  FrameCache cache;
  FakeTextRecognizer fake;
  fake.push_words(scene.whole());
  ASSERT_TRUE(ocr_frame_cached(cache, fake, scene.frame, scene.profile, false));
  auto again = ocr_frame_cached(cache, fake, scene.frame, scene.profile, true);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->unchanged);
  EXPECT_EQ(fake.call_count(), 1u);
}

// The cache keeps a single last read. Frame a fills it. Frame b, with its first pixel changed and
// the region known, is recognised through the table area and replaces it. After that a no longer
// matches and is read again.
TEST(FrameCacheRead, OneSlotKeepsOnlyTheLatestFrame) {
  Scene scene;
  FrameCache cache;
  FakeTextRecognizer fake;
  fake.push_words(scene.whole());  // frame A, whole
  BgraImage a = scene.frame;
  BgraImage b = scene.frame;
  set_pixel(b, 0, 0, 0);
  ASSERT_TRUE(ocr_frame_cached(cache, fake, a, scene.profile, true));
  // The region remembered from a's whole-frame read.
  const TableRegion region = *cache.table_region();
  fake.push_words(scene.area(region));  // frame B, table area
  ASSERT_TRUE(ocr_frame_cached(cache, fake, b, scene.profile, true));
  EXPECT_EQ(cache.last_read()->hash, frame_hash(b));
  fake.push_words(scene.area(region));  // frame A again: not remembered any more
  auto again = ocr_frame_cached(cache, fake, a, scene.profile, true);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->unchanged);
  EXPECT_EQ(fake.call_count(), 3u);
}

// After a whole-frame read that finds the header, the remembered corner equals expected_region's:
// the header's left and top moved back 10 pixels, for this profile and frame size.
TEST(TableRegionCache, WholeFrameReadRemembersTheTableCorner) {
  Scene scene;
  FrameCache cache;
  FakeTextRecognizer fake;
  fake.push_words(scene.whole());
  ASSERT_TRUE(ocr_frame_cached(cache, fake, scene.frame, scene.profile, true));
  const auto region = cache.table_region();
  ASSERT_TRUE(region);
  const TableRegion want = scene.expected_region();
  EXPECT_EQ(region->profile_key, want.profile_key);
  EXPECT_EQ(region->width, scene.frame.width);
  EXPECT_EQ(region->height, scene.frame.height);
  EXPECT_EQ(region->left, want.left);
  EXPECT_EQ(region->top, want.top);
  EXPECT_GT(region->top, 0u) << "the screen has chrome above the table";
}

// With six products, a changed frame is recognised only from the remembered corner, at the same 2x
// enlargement. The crop's words are mapped back to frame coordinates and give the same cart.
TEST(TableRegionCache, ChangedFrameRecognisesOnlyTheTableArea) {
  Scene scene(6);
  FrameCache cache;
  FakeTextRecognizer fake;
  fake.push_words(scene.whole());
  auto first = ocr_frame_cached(cache, fake, scene.frame, scene.profile, true);
  ASSERT_TRUE(first && first->layout);
  const TableRegion region = *cache.table_region();

  // (400, 200) is sampled, so the hash changes and the stored read can't answer this call.
  set_pixel(scene.frame, 400, 200, 0);
  fake.push_words(scene.area(region));
  auto second = ocr_frame_cached(cache, fake, scene.frame, scene.profile, true);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->unchanged);
  ASSERT_EQ(fake.call_count(), 2u);
  const auto call = fake.calls()[1];
  // For the 800-wide frame this is (800 - left) * 2.
  EXPECT_EQ(call.width, (scene.frame.width - region.left) * 2) << "crop, enlarged like the frame";
  EXPECT_EQ(call.height, (scene.frame.height - region.top) * 2);

  // The crop's words come back in frame coordinates, and the layout is the same.
  std::vector<TextItem> in_area;
  // Items whose top-left corner lies inside the area: the same ones as_seen kept for the crop.
  for (const TextItem& item : scene.shot.items)
    if (item.x >= region.left && item.y >= region.top) in_area.push_back(item);
  expect_same_items(second->items, in_area);
  ASSERT_TRUE(second->layout);
  EXPECT_EQ(total_of(*second), total_of(*first));
  EXPECT_EQ(second->layout->cart.items.size(), first->layout->cart.items.size());
  EXPECT_EQ(second->layout->cart.items.size(), 6u);

  // A layout found in the area leaves the region alone; the last read holds the new frame.
  EXPECT_EQ(cache.table_region()->left, region.left);
  EXPECT_EQ(cache.table_region()->top, region.top);
  EXPECT_EQ(cache.last_read()->hash, frame_hash(scene.frame));
}

// The region is set by hand for this profile and size, so the first call goes to the area even
// though no read is stored. The crop from (100, 50) is 1500 - 100 = 1400 wide and 1000 - 50 = 950
// high, one grey byte per pixel, row after row.
TEST(TableRegionCache, CropPixelsAreTheFramesAreaTurnedGrey) {
  BgraImage frame = white_frame(1500, 1000);  // too large to enlarge: the crop is seen 1:1
  FrameCache cache;
  cache.set_table_region(
      TableRegion{profile_cache_key(build_sicar_profile()), 1500, 1000, 100, 50});
  set_pixel(frame, 100, 50, 0);    // the crop's first pixel: blue 0 on white
  set_pixel(frame, 1499, 999, 0);  // its last pixel
  set_pixel(frame, 99, 50, 0);     // just outside
  FakeTextRecognizer fake;
  ASSERT_TRUE(ocr_frame_cached(cache, fake, frame, build_sicar_profile(), true));
  // Nothing is pushed, so the area yields no layout and the reader falls back to the whole frame.
  ASSERT_EQ(fake.call_count(), 2u) << "area without a layout, then the whole frame";
  const auto crop = fake.calls()[0];
  EXPECT_EQ(crop.width, 1400u);
  EXPECT_EQ(crop.height, 950u);
  ASSERT_EQ(crop.bytes.size(), 1400u * 950u);
  const std::uint8_t white = 255;
  // The grey that ocr_grey_value makes of blue 0 with green and red at 255.
  const std::uint8_t no_blue = ocr_grey_value(0, 255, 255);
  EXPECT_EQ(crop.bytes.front(), no_blue);
  EXPECT_EQ(crop.bytes.back(), no_blue);
  // Byte 1 is pixel (101, 50). (99, 50) lies left of the crop and must not appear in it.
  EXPECT_EQ(crop.bytes[1], white);
  EXPECT_EQ(fake.calls()[1].width, 1500u) << "the whole frame, not enlarged";
}

// A 1500-wide frame is seen 1:1, and its crop is not enlarged either, even though the crop is
// smaller than the limit: the frame's size decides.
TEST(TableRegionCache, LargeFramesAreNotEnlargedEvenForASmallCrop) {
  Scene scene(4, 1500);
  ASSERT_GE(scene.frame.width, 1400u);
  FrameCache cache;
  FakeTextRecognizer fake;
  fake.push_words(scene.whole());
  ASSERT_TRUE(ocr_frame_cached(cache, fake, scene.frame, scene.profile, true));
  const TableRegion region = *cache.table_region();
  set_pixel(scene.frame, 0, 0, 0);
  fake.push_words(scene.area(region));
  ASSERT_TRUE(ocr_frame_cached(cache, fake, scene.frame, scene.profile, true));
  // width - left, with no factor of 2.
  EXPECT_EQ(fake.calls()[1].width, scene.frame.width - region.left);
}

// The area's words hold no table header, so the reader recognises the whole frame, enlarged, as a
// third call. If that finds the table, the read has a layout and the region is found again; if
// not, the region is dropped. Either way the last read holds the new frame.
TEST(TableRegionCache, AreaWithoutALayoutFallsBackToTheWholeFrame) {
  struct Case {
    const char* why;
    bool header_in_whole;  // the whole-frame read finds the table again
  } cases[] = {{"table moved", true}, {"table gone", false}};
  for (const Case& c : cases) {
    Scene scene;
    FrameCache cache;
    FakeTextRecognizer fake;
    fake.push_words(scene.whole());
    ASSERT_TRUE(ocr_frame_cached(cache, fake, scene.frame, scene.profile, true));
    set_pixel(scene.frame, 0, 0, 0);
    // Word fields in order: text, x, y, width, height.
    fake.push_words({{"Ventas", 10, 10, 60, 20}});  // the area holds no table
    if (c.header_in_whole) {
      fake.push_words(scene.whole());
    } else {
      fake.push_words({{"Clientes", 10, 10, 60, 20}});
    }
    auto read = ocr_frame_cached(cache, fake, scene.frame, scene.profile, true);
    ASSERT_TRUE(read) << c.why;
    EXPECT_EQ(fake.call_count(), 3u) << c.why;
    EXPECT_EQ(fake.calls()[2].width, scene.frame.width * 2) << c.why;
    EXPECT_EQ(read->layout.has_value(), c.header_in_whole) << c.why;
    EXPECT_EQ(cache.table_region().has_value(), c.header_in_whole) << c.why;
    EXPECT_EQ(cache.last_read()->hash, frame_hash(scene.frame)) << c.why;
  }
}

// The remembered region is used only when the profile key and frame size match. After either
// change the second read takes the whole frame, and the region is replaced by one for the new key
// and size.
TEST(TableRegionCache, IsUsedOnlyForTheSameProfileAndSize) {
  struct Case {
    const char* why;
    std::function<void(Scene&)> change;
  } cases[] = {
      {"other size", [](Scene& s) { s.frame = white_frame(s.frame.width + 4, s.frame.height); }},
      {"same name, other content", [](Scene& s) { s.profile.qty_sum = !s.profile.qty_sum; }},
  };
  for (const Case& c : cases) {
    Scene scene;
    FrameCache cache;
    FakeTextRecognizer fake;
    fake.set_default(std::vector<platform::OcrLine>{{scene.whole()}});
    ASSERT_TRUE(ocr_frame_cached(cache, fake, scene.frame, scene.profile, true));
    c.change(scene);
    ASSERT_TRUE(ocr_frame_cached(cache, fake, scene.frame, scene.profile, true)) << c.why;
    ASSERT_EQ(fake.call_count(), 2u) << c.why;
    EXPECT_EQ(fake.calls()[1].width, scene.frame.width * 2) << c.why << ": whole frame";
    EXPECT_EQ(cache.table_region()->profile_key, profile_cache_key(scene.profile)) << c.why;
    EXPECT_EQ(cache.table_region()->width, scene.frame.width) << c.why;
  }
}

TEST(TableRegionCache, CornerNearTheTopLeftIsClampedToZero) {
  // Quantity header at x 36, 10 wide: the table's left limit is 36 - 3 x 10 = 6; header top 4.
  const std::vector<OcrWord> words = {
      {"Cant.", 36, 4, 10, 12}, {"Descripción", 80, 4, 60, 12}, {"Importe", 300, 4, 40, 12}};
  FrameCache cache;
  FakeTextRecognizer fake;
  // The 400 x 300 frame exceeds 100, so it isn't enlarged and the words stay in frame coordinates.
  fake.set_max_image_dimension(100);  // no enlarging
  fake.push_words(words);
  ASSERT_TRUE(ocr_frame_cached(cache, fake, white_frame(400, 300), build_sicar_profile(), true));
  const auto grid = find_table_header(
      {{"Cant.", 36, 4, 10, 12}, {"Descripción", 80, 4, 60, 12}, {"Importe", 300, 4, 40, 12}},
      build_sicar_profile());
  ASSERT_TRUE(grid);
  ASSERT_FLOAT_EQ(grid->left_x, 6);
  ASSERT_FLOAT_EQ(grid->header_y, 4);
  ASSERT_TRUE(cache.table_region());
  // 6 - 10 and 4 - 10 fall below 0, so both clamp to 0 instead of wrapping as unsigned values.
  EXPECT_EQ(cache.table_region()->left, 0u);
  EXPECT_EQ(cache.table_region()->top, 0u);
}

// A first read fills both the stored read and the region; then a changed frame meets a recognition
// error. In the whole-frame case the region is removed first, so the error comes from the whole
// frame; in the area case it comes from the crop. The error is returned, and the earlier stored
// read and region remain.
TEST(FrameCacheErrors, LeaveBothCachesAsTheyWere) {
  const std::string failure = std::string(platform::kOcrMissingLanguage);
  struct Case {
    const char* why;
    bool through_area;
  } cases[] = {{"whole frame fails", false}, {"table area fails", true}};
  for (const Case& c : cases) {
    Scene scene;
    FrameCache cache;
    FakeTextRecognizer fake;
    fake.push_words(scene.whole());
    const BgraImage first = scene.frame;
    ASSERT_TRUE(ocr_frame_cached(cache, fake, first, scene.profile, true));
    const TableRegion region = *cache.table_region();
    if (!c.through_area) cache.set_table_region(std::nullopt);

    set_pixel(scene.frame, 0, 0, 0);
    // Queues the error as the next reply.
    fake.push(failure);
    auto read = ocr_frame_cached(cache, fake, scene.frame, scene.profile, true);
    ASSERT_FALSE(read) << c.why;
    EXPECT_EQ(read.error(), failure) << c.why;
    EXPECT_EQ(fake.call_count(), 2u) << c.why << ": a failed area is not retried whole";
    EXPECT_EQ(cache.table_region().has_value(), c.through_area) << c.why;
    if (c.through_area) {
      EXPECT_EQ(cache.table_region()->left, region.left) << c.why;
    }
    EXPECT_EQ(cache.last_read()->hash, frame_hash(first)) << c.why;
    // The first frame is still answered from the stored read after the failure.
    auto cached = ocr_frame_cached(cache, fake, first, scene.profile, true);
    ASSERT_TRUE(cached) << c.why;
    EXPECT_TRUE(cached->unchanged) << c.why;
  }
}

// Eight threads share one cache and one fake. Each reads a frame whose sampled first pixel has
// blue i, so no two frames hash alike. A default reply lets every call succeed however the calls
// interleave.
TEST(FrameCacheThreads, ReadersAtOnceAllSucceed) {
  Scene scene;
  FrameCache cache;
  FakeTextRecognizer fake;
  fake.set_default(std::vector<platform::OcrLine>{{scene.whole()}});
  std::vector<std::expected<FrameRead, std::string>> results(8);
  {
    // The jthreads join when the block ends, so results are read only after every thread has
    // finished.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
      threads.emplace_back([&, i] {
        BgraImage frame = scene.frame;
        set_pixel(frame, 0, 0, static_cast<std::uint8_t>(i));
        results[i] = ocr_frame_cached(cache, fake, frame, scene.profile, true);
      });
  }
  for (const auto& result : results) {
    ASSERT_TRUE(result);
    // Whatever area a thread's read went through, it must bring back a layout or at least some
    // words.
    EXPECT_TRUE(result->layout || !result->items.empty());
  }
  EXPECT_TRUE(cache.last_read());
}

}  // namespace
}  // namespace mercavo
