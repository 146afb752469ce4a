#pragma once
// Picture preparation for screen text: every piece of text made dark on white whatever its own
// colours (light words on a dark header band, a selected row or a total box read like the rest),
// grid lines and flat areas removed, and the text cut into cells (one line of one column each)
// that the recogniser reads one by one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace mercavo {

// One byte a pixel, rows top-down without gaps.
struct GreyPicture {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Dark text on white: 255 where the picture is flat (backgrounds, bands, boxes, grid lines:
// long runs of one shade across or down), elsewhere 255 minus twice the distance of the pixel's
// shade from its background. A pixel's background is the shade most of the nearest flat pixels
// left, right, above and below it agree on, so text on a dark band is measured against the band
// and not against the page around it. `grey` holds width * height bytes.
GreyPicture even_out_text(std::span<const std::uint8_t> grey, std::uint32_t width,
                          std::uint32_t height);

// Runs job(0) ... job(count - 1), in any order and possibly side by side, and returns once every
// one has finished (`RecognizerPool::run` does).
using PictureJob = std::function<void(std::size_t)>;
using RunJobs = std::function<void(std::size_t count, const PictureJob& job)>;

// The same picture, its bands of rows and strips of columns evened out by `run`.
GreyPicture even_out_text(std::span<const std::uint8_t> grey, std::uint32_t width,
                          std::uint32_t height, const RunJobs& run);

// The evening-out of one frame after another (a screen watched while it changes): the last
// frame, its working planes and its result are kept, and a frame that differs from the last one
// in a few rows has only what those rows can reach worked out again. The result is byte for
// byte the whole picture's `even_out_text`. Used by one thread at a time.
class TextEvener {
 public:
  // Room for the next frame's shades (width * height bytes), to be filled and then evened out
  // by `even_out(run)`.
  std::span<std::uint8_t> next_frame(std::uint32_t width, std::uint32_t height);
  // The frame written into `next_frame`, evened out. Valid until the next call.
  const GreyPicture& even_out(const RunJobs& run);
  // The same for a copy of `grey`.
  const GreyPicture& even_out(std::span<const std::uint8_t> grey, std::uint32_t width,
                              std::uint32_t height, const RunJobs& run);

 private:
  std::unique_ptr<std::uint8_t[]> next_, last_;  // shades
  std::size_t next_size_ = 0, last_size_ = 0;
  std::uint32_t next_width_ = 0, next_height_ = 0;
  std::unique_ptr<std::uint8_t[]> flags_;
  std::unique_ptr<std::uint8_t[]> nearest_;  // shades and distances above, then below
  std::size_t planes_size_ = 0;
  GreyPicture text_;
  bool kept_ = false;  // the planes and `text_` are those of `last_`
};

// A rectangle of text in pixels; `lines` is 1 for a cell of one text line.
struct TextCell {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool several_lines = false;  // lines that touch could not be cut apart
  // The height of the text line the cell stands on: more than its own height for a word without
  // capitals or ascenders ("g", "mar"), the usual line height for a cell of several lines.
  std::uint32_t line_height = 0;
  // When not empty, the cell's own pixels (width * height): one line taken out of lines that
  // touch, the other lines' ink made white.
  std::vector<std::uint8_t> own_pixels;
};

// The text cells of an evened-out picture: strips of text rows cut at blank rows, each cut into
// cells at gaps wider than about three quarters of the usual line height, and again, until
// nothing more can be cut. Tight boxes, top to bottom and left to right within a strip. Specks
// too small to be text are dropped.
std::vector<TextCell> find_text_cells(const GreyPicture& text);

}  // namespace mercavo
