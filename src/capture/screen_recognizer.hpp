#pragma once
// A recogniser for screens. Before the engine sees anything the picture is evened out (every
// piece of text dark on white, bands, boxes and grid lines gone) and cut into text cells; each
// cell is enlarged or reduced so that its text stands about 24 pixels high, read as one line, and
// its words come back in the picture's pixels. Cells are read side by side on a pool of threads
// (one engine each) and remembered by their pixels, so a screen that gained one row reads only
// the cells that changed. A cell the engine is not sure of is read again at two other sizes and
// each word taken from the reading surest of it. Words the engine split inside one number
// ("$123." and "30") are joined, dollar signs read as "5" put back where the screen shows signs,
// and a cell that gave nothing is looked at once more as a lone number or character. Where a
// glyph's shape contradicts the reading (a dotted zero read "9", a "g" read "8", a round "O"
// read "D", an accent read as a dot, an x-height letter read as a capital), the shape wins.

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "capture/recognizer_pool.hpp"
#include "capture/text_cells.hpp"
#include "platform/ocr.hpp"

namespace mercavo {

// Recognised cells by a hash of their pixels, the least recently used forgotten first.
class TextCellCache {
 public:
  explicit TextCellCache(std::size_t capacity) : capacity_(capacity) {}
  // The words of a cell with these pixels, in the cell's own coordinates.
  std::optional<std::vector<platform::OcrLine>> find(std::uint64_t key);
  void store(std::uint64_t key, std::vector<platform::OcrLine> lines);
  std::size_t size() const;

 private:
  using Order = std::list<std::uint64_t>;
  struct Entry {
    std::vector<platform::OcrLine> lines;
    Order::iterator place;
  };
  mutable std::mutex mutex_;
  std::size_t capacity_;
  Order order_;  // most recent first
  std::unordered_map<std::uint64_t, Entry> entries_;
};

class ScreenRecognizer final : public platform::TextRecognizer {
 public:
  // Reads cells with `engine` on `pool`.
  ScreenRecognizer(platform::TextRecognizer& engine, RecognizerPool& pool,
                   std::size_t cache_cells = 4096);
  // Waits for the engine preparations it asked the pool for that are under way.
  ~ScreenRecognizer() override;

  std::optional<std::uint32_t> max_image_dimension() override;
  // The sparse layout reads the picture as a screen; any other layout goes to the engine as it
  // is.
  using platform::TextRecognizer::recognize;
  std::expected<std::vector<platform::OcrLine>, std::string> recognize(
      const platform::PictureView& picture, const platform::RecognizeOptions& options) override;
  bool sizes_text_itself() const override { return true; }
  // The pool's threads make their engines now, side by side, and the call returns at once: a
  // read that starts soon after (a picture being decoded meanwhile) finds them made or making.
  void prepare() override;

  // Cells read by the engine (not answered from the cache) since the recogniser was made.
  std::uint64_t cells_recognised() const;

 private:
  platform::TextRecognizer& engine_;
  RecognizerPool& pool_;
  TextCellCache cache_;
  // The evening-out of the frames read one after another.
  std::mutex evener_mutex_;
  TextEvener evener_;
  mutable std::mutex count_mutex_;
  std::uint64_t recognised_ = 0;
};

// The screen recogniser of the process, over the system's engine and the process's pool.
ScreenRecognizer& screen_text_recognizer();

}  // namespace mercavo
