/*
 * Draws onto a cairo ARGB32 image surface whose surface and context live in the hidden State, so
 * cairo types stay out of the header. The constructor creates both and paints the background
 * through fill. Each of fill, text and advance sets its own colour and font on the shared context
 * before drawing or measuring, so no call depends on what an earlier call left there. image
 * flushes the surface and copies its rows out.
 */
#include "support_files/text_picture.hpp"

#include <cairo.h>

#include <cstring>

namespace mercavo::test {

// Holds the surface and the context that draws on it; the destructor frees the context before the
// surface it was created on.
struct TextPicture::State {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

namespace {

// Splits 0xRRGGBB into cairo's 0..1 channels: 0x336699 gives 0x33/255 = 0.2, 0x66/255 = 0.4 and
// 0x99/255 = 0.6.
void set_colour(cairo_t* cr, Rgb colour) {
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                       (colour & 0xFF) / 255.0);
}

void set_font(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

}  // namespace

TextPicture::TextPicture(std::uint32_t width, std::uint32_t height, Rgb background)
    : state_(std::make_unique<State>()), width_(width), height_(height) {
  state_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                               static_cast<int>(height));
  state_->cr = cairo_create(state_->surface);
  fill(0, 0, width, height, background);
}

TextPicture::~TextPicture() {
  cairo_destroy(state_->cr);
  cairo_surface_destroy(state_->surface);
}

void TextPicture::fill(double x, double y, double width, double height, Rgb colour) {
  set_colour(state_->cr, colour);
  cairo_rectangle(state_->cr, x, y, width, height);
  cairo_fill(state_->cr);
}

InkBox TextPicture::text(double x, double baseline, const std::string& text, double size,
                         Rgb colour, bool bold) {
  cairo_t* cr = state_->cr;
  set_font(cr, size, bold);
  set_colour(cr, colour);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  cairo_move_to(cr, x, baseline);
  cairo_show_text(cr, text.c_str());
  // The bearings shift the extents from the pen position to the ink: y_bearing is negative for ink
  // above the baseline, so y lands above it.
  return {x + extents.x_bearing, baseline + extents.y_bearing, extents.width, extents.height};
}

double TextPicture::advance(const std::string& text, double size, bool bold) {
  set_font(state_->cr, size, bold);
  cairo_text_extents_t extents;
  cairo_text_extents(state_->cr, text.c_str(), &extents);
  // x_advance rather than width: it counts trailing spaces and side bearings, so it is where text
  // drawn next would start.
  return extents.x_advance;
}

BgraImage TextPicture::image() const {
  cairo_surface_flush(state_->surface);
  const std::uint8_t* data = cairo_image_surface_get_data(state_->surface);
  // The stride can be larger than width × 4, so rows are copied one at a time and any padding at
  // their ends is dropped.
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(state_->surface));
  BgraImage out;
  out.width = width_;
  out.height = height_;
  out.pixels.resize(std::size_t{width_} * height_ * 4);
  // Cairo's ARGB32 is a native-endian word: blue, green, red, alpha in memory here.
  for (std::uint32_t row = 0; row < height_; ++row)
    std::memcpy(out.pixels.data() + std::size_t{row} * width_ * 4, data + row * stride,
                std::size_t{width_} * 4);
  return out;
}

}  // namespace mercavo::test
