/*
 * Turns a receipt described in JSON into a picture and then into the bytes a printer is sent.
 * draw_receipt first measures every line on a throwaway surface to size the page, then draws the
 * lines top to bottom into a cairo RGB24 surface and copies the rows into a BGRA image.
 * receipt_print_job chooses the output from the "printing" key: a grey or thresholded EMF spool,
 * ESC * bands, GS v 0 raster bands, or one raster, with each ESC/POS job ending in a feed and a
 * cut. receipt_cart_differences compares a read cart with the expected sale field by field and
 * reports each mismatch as text.
 */
#include "support_files/receipt_print.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "support_files/receipt_builder.hpp"

namespace mercavo::test {
namespace {

using nlohmann::json;

constexpr double kMargin = 12;     // dots above the first line and below the last
constexpr double kLeading = 1.12;  // line pitch over the face's height
// Barcode bars are drawn 8 dots below the line top, and line_metrics adds 16, which leaves 8 clear
// dots above and below the 56-dot bars.
constexpr double kBarsHeight = 56;

// Owns a cairo image surface and its context, which the destructor releases context first. Copying
// is deleted so the two pointers are destroyed exactly once.
struct Surface {
  cairo_surface_t* surface;
  cairo_t* cr;
  // surface is declared before cr, so it already exists when cairo_create runs in the initializer
  // list.
  Surface(int width, int height, bool smooth = true)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
        cr(cairo_create(surface)) {
    cairo_font_options_t* options = cairo_font_options_create();
    // Grey antialiasing (or none, as into a one-bit bitmap) and light hinting named outright, so
    // every machine draws the same dots.
    cairo_font_options_set_antialias(options, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
  }
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
};

// The family comes from the receipt-wide "face" entry, while weight and size come from the line;
// "bold" defaults to false and "px" to 20.
void set_face(cairo_t* cr, const json& receipt, const json& line) {
  const std::string family = receipt["face"]["family"];
  cairo_select_font_face(
      cr, family.c_str(), CAIRO_FONT_SLANT_NORMAL,
      line.value("bold", false) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, line.value("px", 20));
}

// The height a line takes, and its baseline below its top.
std::pair<double, double> line_metrics(cairo_t* cr, const json& receipt, const json& line) {
  // Rule, bars and gap lines have fixed heights and a zero baseline. Text lines take ascent plus
  // descent times kLeading, rounded up: ascent 15 and descent 5 give ceil(22.4) = 23 rows, with
  // the baseline at 15.
  if (line.contains("rule")) return {line["rule"].get<double>() + 10, 0};
  if (line.contains("bars")) return {kBarsHeight + 16, 0};
  if (line.contains("gap")) return {line["gap"].get<double>(), 0};
  set_face(cr, receipt, line);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  return {std::ceil((font.ascent + font.descent) * kLeading), std::round(font.ascent)};
}

// Walks the lines with a running top y and calls the same line_metrics used for sizing, so the
// drawn height matches the surface that draw_receipt allocated. Lines with none of rule, bars or
// pieces, such as gaps, only advance y.
void draw_lines(cairo_t* cr, const json& receipt, double width) {
  double y = kMargin;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const json& line : receipt["lines"]) {
    const auto [height, baseline] = line_metrics(cr, receipt, line);
    if (line.contains("rule")) {
      // The rule starts 5 dots below the line top; the 10 that line_metrics adds leaves 5 more
      // below it.
      cairo_rectangle(cr, 0, y + 5, width, line["rule"].get<double>());
      cairo_fill(cr);
    } else if (line.contains("bars")) {
      // A barcode of the folio: black and white bars of the widths the pattern gives.
      const std::string pattern = line["bars"];
      // Each pattern digit is a width in units of 1.5 dots, and centring assumes 3 dots per digit.
      // For pattern "2121" on 576 dots, x starts at 282 and the widths are 3, 1.5, 3, 1.5. Even
      // positions are filled bars and odd positions are gaps.
      double x = (width - 3.0 * static_cast<double>(pattern.size())) / 2;
      for (std::size_t i = 0; i < pattern.size(); ++i) {
        const double w = 1.5 * (pattern[i] - '0');
        if (i % 2 == 0) cairo_rectangle(cr, std::round(x), y + 8, std::round(w), kBarsHeight);
        x += w;
      }
      // All bar rectangles accumulate in one path, and a single fill paints them.
      cairo_fill(cr);
    } else if (line.contains("pieces")) {
      set_face(cr, receipt, line);
      for (const json& piece : line["pieces"]) {
        const std::string text = piece["text"];
        cairo_text_extents_t extents;
        cairo_text_extents(cr, text.c_str(), &extents);
        double x = piece["x"].get<double>();
        // With "right", the text's advance ends at x; with "center", it is centred on x. Any other
        // value leaves x as the left edge. The pen is then rounded to a whole dot.
        const std::string align = piece.value("align", std::string("left"));
        if (align == "right") x -= extents.x_advance;
        if (align == "center") x -= extents.x_advance / 2;
        cairo_move_to(cr, std::round(x), y + baseline);
        cairo_show_text(cr, text.c_str());
      }
    }
    y += height;
  }
}

// Black where the picture is darker than the darkness, white elsewhere.
BgraImage black_and_white(const BgraImage& picture, int threshold) {
  BgraImage out = picture;
  // Averages the three colour bytes: with threshold 128, a pixel of (100, 120, 140) averages 120
  // and becomes black. Alpha is forced opaque, and a partial trailing pixel is left untouched.
  for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
    const int grey = (out.pixels[i] + out.pixels[i + 1] + out.pixels[i + 2]) / 3;
    const std::uint8_t v = grey < threshold ? 0 : 255;
    out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = v;
    out.pixels[i + 3] = 255;
  }
  return out;
}

// Copies up to count rows starting at top, so the last band can be shorter: for height 300, top
// 256 and count 128, the band has 44 rows. top must be below picture.height.
BgraImage rows_of(const BgraImage& picture, std::uint32_t top, std::uint32_t count) {
  BgraImage band;
  band.width = picture.width;
  band.height = std::min(count, picture.height - top);
  const std::size_t row = std::size_t{picture.width} * 4;
  band.pixels.assign(
      picture.pixels.begin() + static_cast<std::ptrdiff_t>(top * row),
      picture.pixels.begin() + static_cast<std::ptrdiff_t>((top + band.height) * row));
  return band;
}

// The frame is dots × 2540 / dpi in hundredths of a millimetre, so 576 dots at 203 dpi gives
// lround(7207.09) = 7207. The device size equals the picture in dots, so one logical unit is one
// dot. The page carries only the bitmap, with no text records.
std::string emf_job(const json& receipt, const BgraImage& picture) {
  const int dpi = receipt["paper"]["dpi"];
  EmfPage page;
  // The frame in hundredths of a millimetre: the picture at the printer's resolution.
  page.frame_width = static_cast<std::int32_t>(std::lround(picture.width * 2540.0 / dpi));
  page.frame_height = static_cast<std::int32_t>(std::lround(picture.height * 2540.0 / dpi));
  page.device_width = static_cast<std::int32_t>(picture.width);
  page.device_height = static_cast<std::int32_t>(picture.height);
  page.bitmap = &picture;
  return build_emf_spool({build_emf(page)});
}

}  // namespace

// Printing "emf_grey" forces smooth drawing whatever the "smooth" key says; otherwise "smooth"
// defaults to true. The measuring surface lives in its own scope and is gone before the page is
// created. Page height is both margins plus the sum of line heights, rounded up.
BgraImage draw_receipt(const json& receipt) {
  const int width = receipt["paper"]["width"];
  const bool smooth = receipt["printing"] == "emf_grey" || receipt.value("smooth", true);
  double height = 2 * kMargin;
  {
    Surface measure(1, 1);
    for (const json& line : receipt["lines"])
      height += line_metrics(measure.cr, receipt, line).first;
  }
  const int rows = static_cast<int>(std::ceil(height));
  Surface page(width, rows, smooth);
  // Font options only govern text, so this also switches off antialiasing for the filled rules and
  // bars.
  if (!smooth) cairo_set_antialias(page.cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(page.cr, 1, 1, 1);
  cairo_paint(page.cr);
  draw_lines(page.cr, receipt, width);
  // The flush makes drawing finish before the pixel data is read. The stride can exceed width × 4,
  // so rows are copied one at a time, and each pixel's fourth byte is set to 255 because RGB24
  // leaves it unused.
  cairo_surface_flush(page.surface);
  const std::uint8_t* data = cairo_image_surface_get_data(page.surface);
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(page.surface));
  BgraImage out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(rows);
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t row = 0; row < out.height; ++row) {
    std::memcpy(out.pixels.data() + std::size_t{row} * out.width * 4, data + row * stride,
                std::size_t{out.width} * 4);
    for (std::uint32_t x = 0; x < out.width; ++x)
      out.pixels[(std::size_t{row} * out.width + x) * 4 + 3] = 255;
  }
  return out;
}

// Only "emf_grey" skips thresholding; every other mode first turns the picture black and white at
// the receipt's "threshold". Any unrecognised printing value falls through to one raster. In
// "raster_bands" mode, 300 rows with the default band of 128 are sent as bands of 128, 128 and 44
// rows.
std::string receipt_print_job(const json& receipt) {
  const BgraImage grey = draw_receipt(receipt);
  const std::string printing = receipt["printing"];
  if (printing == "emf_grey") return emf_job(receipt, grey);
  const BgraImage picture = black_and_white(grey, receipt["threshold"]);
  if (printing == "emf") return emf_job(receipt, picture);
  EscposBuilder b;
  b.init().align(1);
  if (printing == "bit_image") {
    b.bit_image(picture);
  } else if (printing == "raster_bands") {
    const auto band = static_cast<std::uint32_t>(receipt.value("band_rows", 128));
    for (std::uint32_t top = 0; top < picture.height; top += band)
      b.raster(rows_of(picture, top, band));
  } else {
    b.raster(picture);
  }
  return b.feed(4).cut().data();
}

// When the item counts differ, that is reported first, and items are then compared pairwise up to
// the shorter list. Quantities match within 1e-6. Prices, total and folio are optionals in the
// cart, so an empty one never equals the printed value. Each mismatch ends with "; ".
std::string receipt_cart_differences(const Cart& cart, const json& expected) {
  std::ostringstream out;
  const json& want = expected["items"];
  if (cart.items.size() != want.size())
    out << "items: " << cart.items.size() << " read, " << want.size() << " printed; ";
  for (std::size_t i = 0; i < std::min(cart.items.size(), want.size()); ++i) {
    const CartItem& got = cart.items[i];
    const json& w = want[i];
    const bool same = got.name == w["name"].get<std::string>() &&
                      std::fabs(got.qty - w["qty"].get<double>()) < 1e-6 &&
                      got.price_cents == w["price"].get<std::int64_t>() &&
                      got.amount_cents == w["amount"].get<std::int64_t>();
    if (!same)
      out << "item " << i << ": read \"" << got.name << "\" " << got.qty << " × "
          << (got.price_cents ? std::to_string(*got.price_cents) : "–") << " = " << got.amount_cents
          << ", printed " << w.dump() << "; ";
  }
  if (cart.total_cents != expected["total"].get<std::int64_t>())
    out << "total: read " << (cart.total_cents ? std::to_string(*cart.total_cents) : "none")
        << ", printed " << expected["total"] << "; ";
  if (cart.folio != expected["folio"].get<std::string>())
    out << "folio: read " << cart.folio.value_or("none") << ", printed " << expected["folio"];
  return out.str();
}

}  // namespace mercavo::test
