/*
 * Reads a frame's words and layout through a FrameCache. ocr_frame_cached first answers from the
 * last-read slot when hash, size and profile key match. Otherwise it tries a crop at the cached
 * table region and falls back to the whole frame when the crop yields no layout. A whole-frame
 * read then refreshes the region slot from the table header it finds, or clears it. A read whose
 * cart disagrees goes to settle_disagreement for other recognitions. The slots are touched only
 * through FrameCache's locked accessors, so recognition runs unlocked.
 */
#include "capture/frame_cache.hpp"

#include <algorithm>
#include <cstring>
#include "capture/screen_recognizer.hpp"

#include "capture/ocr_reader.hpp"
#include "capture/second_reading.hpp"
#include "layout/screen_layout.hpp"
#include "records/profile_json.hpp"

namespace mercavo {
namespace {

// Frames smaller than this in both directions are enlarged for recognition (decided on the whole
// frame, also when only its table area is recognised).
constexpr std::uint32_t kUpscaleBelowWidth = 1400;
constexpr std::uint32_t kUpscaleBelowHeight = 900;

// The table area starts this many pixels left of the table's left limit and above its header.
constexpr float kRegionMargin = 10;

// Other ways a picture whose cart disagrees is read at most (the screen recogniser has four).
constexpr unsigned kMostOtherWays = 4;

// A corner coordinate as a whole pixel: truncated toward zero into the unsigned 32-bit range;
// not-a-number gives 0.
std::uint32_t corner_pixel(float value) {
  // Written as a negated comparison so NaN, for which every comparison is false, joins the
  // negatives at 0. The value 4294967296 is 2^32: anything at or above it cannot be cast to uint32
  // without overflow.
  if (!(value > 0)) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(value);
}

// The rectangle from (left, top) to the frame's right and bottom edges.
BgraImage crop_to_edges(const BgraImage& frame, std::uint32_t left, std::uint32_t top) {
  BgraImage crop;
  // Needs left < frame.width and top < frame.height, which the caller ensures. For example, a
  // 1920x1080 frame cut at (100, 50) gives 1820x1030, and its row 0 starts at byte
  // (50*1920+100)*4.
  crop.width = frame.width - left;
  crop.height = frame.height - top;
  const std::size_t row_bytes = std::size_t{crop.width} * 4;
  crop.pixels.resize(row_bytes * crop.height);
  for (std::uint32_t row = 0; row < crop.height; ++row) {
    const std::size_t from = (std::size_t{top + row} * frame.width + left) * 4;
    // A pixel buffer shorter than width*height*4 shortens the copy. The bytes it leaves stay zero
    // from the resize.
    const std::size_t available = frame.pixels.size() > from ? frame.pixels.size() - from : 0;
    std::memcpy(crop.pixels.data() + row * row_bytes, frame.pixels.data() + from,
                std::min(row_bytes, available));
  }
  return crop;
}

// A read whose table's lines disagree with its total: the picture read again other ways, and the
// fewest words of those readings that make the lines agree taken, with their layout. Items and
// layout stay as they are when no such words are found. `offset` moves the picture's words into
// frame pixels.
void settle_disagreement(platform::TextRecognizer& recognizer, const BgraImage& picture,
                         bool allow_upscale, float left, float top, const GridProfile& profile,
                         const ImageSize& size, std::vector<TextItem>& items,
                         std::optional<LayoutRead>& layout) {
  // Nothing to settle without a layout or when the cart agrees with its total.
  if (!layout || !cart_disagrees(layout->cart, false)) return;
  std::vector<std::vector<TextItem>> others;
  for (unsigned way = 1; way <= kMostOtherWays; ++way) {
    auto again = run_windows_ocr(recognizer, picture, allow_upscale, way);
    // A failed retry ends settling quietly: items and layout keep the first reading, and the error
    // is not reported.
    if (!again) return;
    for (TextItem& item : *again) {
      item.x += left;
      item.y += top;
    }
    // Readings accumulate, so each pass offers agreeing_words every other reading made so far.
    others.push_back(std::move(*again));
    std::optional<LayoutRead> agreeing_layout;
    // agreeing_layout keeps the layout from the predicate's most recent call. That is what gets
    // taken along with the chosen words.
    auto chosen = agreeing_words(items, others, [&](const std::vector<TextItem>& candidate) {
      agreeing_layout = detect_screen_layout(candidate, profile, size);
      return agreeing_layout && cart_lines_agree(agreeing_layout->cart);
    });
    if (chosen) {
      items = std::move(*chosen);
      layout = std::move(agreeing_layout);
      return;
    }
  }
}

}  // namespace

std::optional<LastFrameRead> FrameCache::last_read() const {
  std::lock_guard lock(last_mutex_);
  return last_;
}

void FrameCache::set_last_read(std::optional<LastFrameRead> entry) {
  std::lock_guard lock(last_mutex_);
  last_ = std::move(entry);
}

std::optional<TableRegion> FrameCache::table_region() const {
  std::lock_guard lock(region_mutex_);
  return region_;
}

void FrameCache::set_table_region(std::optional<TableRegion> entry) {
  std::lock_guard lock(region_mutex_);
  region_ = std::move(entry);
}

std::optional<FrameRead> FrameCache::find(const std::string& profile_key, std::uint32_t width,
                                          std::uint32_t height, std::uint64_t hash) const {
  std::lock_guard lock(last_mutex_);
  // All four must match. A recalibrated profile has a new key even under the old name.
  if (!last_ || last_->profile_key != profile_key || last_->width != width ||
      last_->height != height || last_->hash != hash)
    return std::nullopt;
  // Copied out while locked; marked unchanged.
  return FrameRead{last_->items, last_->layout, true};
}

FrameCache& process_frame_cache() {
  // A function-local static, initialised once even when first reached from several threads.
  static FrameCache cache;
  return cache;
}

std::string profile_cache_key(const GridProfile& profile) {
  return grid_profile_to_json(profile).to_compact();
}

std::uint64_t frame_hash(const BgraImage& frame) {
  // FNV offset basis mixed with width<<32|height, so equal samples from frames of different sizes
  // hash apart.
  std::uint64_t hash =
      0xcbf29ce484222325ull ^ ((std::uint64_t{frame.width} << 32) | std::uint64_t{frame.height});
  const std::uint8_t* bytes = frame.pixels.data();
  const std::size_t size = frame.pixels.size();
  // For 1920x1080 this samples 480*270 = 129,600 pixels, three bytes each.
  for (std::uint64_t row = 0; row < frame.height; row += 4) {
    for (std::uint64_t column = 0; column < frame.width; column += 4) {
      const std::uint64_t at = (row * frame.width + column) * 4;
      if (at + 3 > size) continue;
      for (std::uint64_t k = 0; k < 3; ++k) {
        hash ^= bytes[at + k];
        hash *= 0x100000001b3ull;
      }
    }
  }
  return hash;
}

std::expected<FrameRead, std::string> ocr_frame_cached(FrameCache& cache,
                                                       platform::TextRecognizer& recognizer,
                                                       const BgraImage& frame,
                                                       const GridProfile& profile, bool use_cache) {
  const std::uint64_t hash = frame_hash(frame);
  const std::string key = profile_cache_key(profile);
  if (use_cache) {
    // A hit returns without recognition and leaves both slots untouched.
    if (auto cached = cache.find(key, frame.width, frame.height, hash)) return std::move(*cached);
  }

  // Only when both sides are small: 1280x720 upscales, 1600x800 does not.
  const bool allow_upscale = frame.width < kUpscaleBelowWidth && frame.height < kUpscaleBelowHeight;
  const ImageSize size{static_cast<float>(frame.width), static_cast<float>(frame.height)};
  std::vector<TextItem> items;
  std::optional<LayoutRead> layout;
  bool found_in_region = false;

  const std::optional<TableRegion> region = cache.table_region();
  // The width and height checks also keep width-1 and height-1 below from wrapping round.
  if (region && region->profile_key == key && region->width == frame.width &&
      region->height == frame.height && frame.width > 0 && frame.height > 0) {
    const std::uint32_t left = std::min(region->left, frame.width - 1);
    const std::uint32_t top = std::min(region->top, frame.height - 1);
    const BgraImage crop = crop_to_edges(frame, left, top);
    auto crop_items = run_windows_ocr(recognizer, crop, allow_upscale);
    // A crop error is returned as is, with no whole-frame retry and neither slot changed.
    if (!crop_items) return std::unexpected(std::move(crop_items.error()));
    for (TextItem& item : *crop_items) {
      item.x += static_cast<float>(left);
      item.y += static_cast<float>(top);
    }
    layout = detect_screen_layout(*crop_items, profile, size);
    // Without a layout the crop's words are dropped and the whole frame is read below. The region
    // slot is then rewritten.
    if (layout) {
      items = std::move(*crop_items);
      found_in_region = true;
      settle_disagreement(recognizer, crop, allow_upscale, static_cast<float>(left),
                          static_cast<float>(top), profile, size, items, layout);
    }
  }

  if (!found_in_region) {
    auto frame_items = run_windows_ocr(recognizer, frame, allow_upscale);
    if (!frame_items) return std::unexpected(std::move(frame_items.error()));
    items = std::move(*frame_items);
    layout = detect_screen_layout(items, profile, size);
    settle_disagreement(recognizer, frame, allow_upscale, 0, 0, profile, size, items, layout);
    std::optional<TableRegion> next;
    // The region comes from the words after settling. For example, left_x 250.7 gives a left of
    // 240, and a header 6 pixels from the top clamps to 0.
    if (const std::optional<LayoutGrid> grid = find_table_header(items, profile)) {
      next = TableRegion{key, frame.width, frame.height,
                         corner_pixel(std::max(grid->left_x - kRegionMargin, 0.0f)),
                         corner_pixel(std::max(grid->header_y - kRegionMargin, 0.0f))};
    }
    // With no header found the slot is cleared, so the next frame is read whole.
    cache.set_table_region(std::move(next));
  }

  // Stored even when no layout was found, so an unchanged frame is not recognised again.
  cache.set_last_read(LastFrameRead{key, frame.width, frame.height, hash, items, layout});
  return FrameRead{std::move(items), std::move(layout), false};
}

std::expected<FrameRead, std::string> ocr_frame_cached(const BgraImage& frame,
                                                       const GridProfile& profile, bool use_cache) {
  // Uses the process-wide cache and the shared screen recogniser.
  return ocr_frame_cached(process_frame_cache(), screen_text_recognizer(), frame, profile,
                          use_cache);
}

}  // namespace mercavo
