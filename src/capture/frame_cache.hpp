#pragma once
// Recognition of captured POS frames with two process-wide single-slot caches: the last read
// (an unchanged frame read with the same profile is not recognised again) and the table region
// (once the sale table was found in a frame of this size, only the area from just above-left of
// its header to the frame's right and bottom edges is recognised). Entries are keyed by the whole
// parse profile, not its name: a calibration saves a new layout under the old name, and the new
// layout must be read anew.

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/bgra_image.hpp"
#include "platform/ocr.hpp"
#include "records/layout_grid.hpp"
#include "records/profile.hpp"
#include "records/text_item.hpp"

namespace mercavo {

// The words of one frame and their layout read.
struct FrameRead {
  std::vector<TextItem> items;  // in frame pixels
  std::optional<LayoutRead> layout;
  bool unchanged = false;  // taken from the last-read cache: the frame was the same
};

// The last successful frame read.
struct LastFrameRead {
  std::string profile_key;  // `profile_cache_key` of the profile it was made with
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t hash = 0;
  std::vector<TextItem> items;
  std::optional<LayoutRead> layout;
};

// Where the sale table was found last: the area from (left, top) to the frame's right and
// bottom edges.
struct TableRegion {
  std::string profile_key;
  std::uint32_t width = 0;  // of the frame it was found in
  std::uint32_t height = 0;
  std::uint32_t left = 0;
  std::uint32_t top = 0;
};

// The two slots, each behind its own lock. A lock is held only while its slot is compared,
// copied or replaced, never during recognition or layout detection, and never both at once.
class FrameCache {
 public:
  std::optional<LastFrameRead> last_read() const;
  void set_last_read(std::optional<LastFrameRead> entry);
  std::optional<TableRegion> table_region() const;
  void set_table_region(std::optional<TableRegion> entry);

  // The last read's items and layout (marked unchanged) when it was made from a frame of this
  // size and hash with the profile of this key.
  std::optional<FrameRead> find(const std::string& profile_key, std::uint32_t width,
                                std::uint32_t height, std::uint64_t hash) const;

 private:
  mutable std::mutex last_mutex_;
  std::optional<LastFrameRead> last_;
  mutable std::mutex region_mutex_;
  std::optional<TableRegion> region_;
};

// The caches every reader of the process shares; empty at start, never emptied by time.
FrameCache& process_frame_cache();

// What the caches key their entries by: the profile's whole stored form (name, keyword lists,
// flags and learned layout), so that any change of the profile reads the frame anew.
std::string profile_cache_key(const GridProfile& profile);

// FNV-1a (64-bit) of the frame's size and of the blue, green and red bytes of every fourth pixel
// of every fourth row; alpha never counts and pixels beyond a short buffer are skipped.
std::uint64_t frame_hash(const BgraImage& frame);

// Recognises the frame (or only its table area) and runs the layout detection on the words.
// With `use_cache`, an unchanged frame read with an identical profile is answered from the last
// read without recognition. Every successful call replaces the last read. An error leaves both
// caches as they were. Blocks for the recognition; any thread may call it.
std::expected<FrameRead, std::string> ocr_frame_cached(FrameCache& cache,
                                                       platform::TextRecognizer& recognizer,
                                                       const BgraImage& frame,
                                                       const GridProfile& profile, bool use_cache);
std::expected<FrameRead, std::string> ocr_frame_cached(const BgraImage& frame,
                                                       const GridProfile& profile, bool use_cache);

}  // namespace mercavo
