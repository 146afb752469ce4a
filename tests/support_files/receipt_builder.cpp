/*
 * Builds byte-exact test inputs: ESC/POS streams for receipt printers, a sample receipt, EMF pages
 * and a spool file that wraps EMF pages. EscposBuilder appends to `data_` through chained calls.
 * text() encodes letters using the page chosen by the last code_page() call, so that call must
 * come before accented text. build_emf assembles the text and bitmap records first, then writes
 * the header that carries their total size and record count. Little-endian put and set helpers
 * write every binary field.
 */
#include "support_files/receipt_builder.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/text.hpp"

namespace mercavo::test {
namespace {

// The code page 850 bytes of the letters receipts use.
char cp850_byte(char32_t c) {
  // Letters outside the table pass through unchanged only when they are 7-bit. Anything else
  // raises std::invalid_argument.
  switch (c) {
    case U'á':
      return static_cast<char>(0xA0);
    case U'í':
      return static_cast<char>(0xA1);
    case U'ó':
      return static_cast<char>(0xA2);
    case U'ú':
      return static_cast<char>(0xA3);
    case U'ñ':
      return static_cast<char>(0xA4);
    case U'Ñ':
      return static_cast<char>(0xA5);
    case U'é':
      return static_cast<char>(0x82);
    case U'É':
      return static_cast<char>(0x90);
    case U'Á':
      return static_cast<char>(0xB5);
    case U'Í':
      return static_cast<char>(0xD6);
    case U'Ó':
      return static_cast<char>(0xE0);
    case U'Ú':
      return static_cast<char>(0xE9);
    case U'ü':
      return static_cast<char>(0x81);
    case U'¿':
      return static_cast<char>(0xA8);
    case U'¡':
      return static_cast<char>(0xAD);
    case U'°':
      return static_cast<char>(0xF8);
    case U'ª':
      return static_cast<char>(0xA6);
    case U'º':
      return static_cast<char>(0xA7);
    default:
      break;
  }
  if (c < 0x80) return static_cast<char>(c);
  throw std::invalid_argument("no code page 850 byte for this letter");
}

// These helpers write little-endian values, so put_u32 of 0x01020304 appends bytes 04 03 02 01.
void put_u16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_i32(std::string& out, std::int32_t v) {
  put_u32(out, static_cast<std::uint32_t>(v));
}

// Overwrites four bytes already reserved at `at`. This is how size and offset fields are patched
// once a record's length is known.
void set_u32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Zero-pads to a 4-byte boundary, so a size of 77 becomes 80.
void pad4(std::string& out) {
  while (out.size() % 4 != 0) out += '\0';
}

// Pixels outside the picture count as white, so partial bands and bytes are padded white. Alpha is
// ignored. The sum of the three colour bytes must be below 384: (100,100,100) is black, while
// (128,128,128) is white.
bool is_black(const BgraImage& p, std::uint32_t x, std::uint32_t y) {
  if (x >= p.width || y >= p.height) return false;
  const std::size_t i = (std::size_t{y} * p.width + x) * 4;
  return (p.pixels[i] + p.pixels[i + 1] + p.pixels[i + 2]) < 3 * 128;
}

// Code points from 0x10000 upward become a surrogate pair. U+1F600 gives 0xF600 after the
// subtraction, so the pair is 0xD83D and 0xDE00.
std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  for (const Utf8Char c : Utf8Chars(utf8)) {
    if (c.value >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c.value - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c.value - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c.value);
    }
  }
  return out;
}

// Letters above 0xFF become '?' here, whereas text() throws for them.
std::string to_latin1(std::string_view utf8) {
  std::string out;
  for (const Utf8Char c : Utf8Chars(utf8))
    out += static_cast<char>(c.value <= 0xFF ? c.value : '?');
  return out;
}

}  // namespace

EscposBuilder& EscposBuilder::init() {
  return bytes("\x1b@");
}

// `page_` is kept so later text() calls encode for the page the printer was told to use.
EscposBuilder& EscposBuilder::code_page(CodePage page) {
  page_ = page;
  // ESC t 2 selects PC850, ESC t 16 WPC1252 (ISO 8859-1 for these letters).
  return bytes(page == CodePage::cp850 ? std::string_view("\x1bt\x02", 3)
                                       : std::string_view("\x1bt\x10", 3));
}

// Bytes for letters before an unencodable one are already appended when the exception is thrown.
EscposBuilder& EscposBuilder::text(std::string_view utf8) {
  for (const Utf8Char c : Utf8Chars(utf8)) {
    if (page_ == CodePage::latin1) {
      if (c.value > 0xFF) throw std::invalid_argument("no ISO 8859-1 byte for this letter");
      data_ += static_cast<char>(c.value);
    } else {
      data_ += cp850_byte(c.value);
    }
  }
  return *this;
}

EscposBuilder& EscposBuilder::line(std::string_view utf8) {
  text(utf8);
  data_ += '\n';
  return *this;
}

EscposBuilder& EscposBuilder::tab() {
  return bytes("\t");
}

EscposBuilder& EscposBuilder::align(int how) {
  return bytes(std::string("\x1b"
                           "a") +
               static_cast<char>(how));
}

EscposBuilder& EscposBuilder::bold(bool on) {
  return bytes(std::string("\x1b"
                           "E") +
               static_cast<char>(on ? 1 : 0));
}

EscposBuilder& EscposBuilder::underline(int dots) {
  return bytes(std::string("\x1b-") + static_cast<char>(dots));
}

// Both factors are 1-based and packed into one byte, width minus one in the high nibble and height
// minus one in the low. size(2,2) gives 0x11, and size(1,2) gives 0x01.
EscposBuilder& EscposBuilder::size(int width, int height) {
  return bytes(std::string("\x1d!") + static_cast<char>(((width - 1) << 4) | (height - 1)));
}

EscposBuilder& EscposBuilder::font(int n) {
  return bytes(std::string("\x1bM") + static_cast<char>(n));
}

EscposBuilder& EscposBuilder::feed(int lines) {
  return bytes(std::string("\x1b"
                           "d") +
               static_cast<char>(lines));
}

EscposBuilder& EscposBuilder::cut() {
  return bytes(std::string_view("\x1dVB\x00", 4));
}

EscposBuilder& EscposBuilder::drawer_kick() {
  return bytes(std::string_view("\x1bp\x00\x19\xfa", 5));
}

EscposBuilder& EscposBuilder::status_request() {
  return bytes(std::string_view("\x10\x04\x01", 3));
}

// After setting height and module width, this form ends the digits with a NUL. barcode() instead
// writes their count in a single byte before them.
EscposBuilder& EscposBuilder::barcode_nul(std::string_view digits) {
  bytes(std::string_view("\x1dh\x50\x1dw\x02", 6));
  data_ += std::string_view("\x1dk\x04", 3);
  data_ += digits;
  data_ += '\0';
  return *this;
}

EscposBuilder& EscposBuilder::barcode(std::string_view digits) {
  data_ += std::string_view("\x1dk\x49", 3);
  data_ += static_cast<char>(digits.size());
  data_ += digits;
  return *this;
}

EscposBuilder& EscposBuilder::qr(std::string_view payload) {
  // Model 2, module size 6, error correction M, store, print.
  bytes(std::string_view("\x1d(k\x04\x00\x31\x41\x32\x00", 9));
  bytes(std::string_view("\x1d(k\x03\x00\x31\x43\x06", 8));
  bytes(std::string_view("\x1d(k\x03\x00\x31\x45\x31", 8));
  // The stored length counts the payload plus the three bytes that follow the length field. It is
  // written low byte first, so a 20-byte payload gives 23, written as 0x17 0x00.
  const std::size_t n = payload.size() + 3;
  data_ += std::string_view("\x1d(k", 3);
  data_ += static_cast<char>(n & 0xFF);
  data_ += static_cast<char>(n >> 8);
  data_ += std::string_view("\x31\x50\x30", 3);
  data_ += payload;
  return bytes(std::string_view("\x1d(k\x03\x00\x31\x51\x30", 8));
}

// Each band covers 24 rows, and each column of a band is three bytes from top to bottom, with the
// highest row in the top bit. A 50-row picture gives bands at 0, 24 and 48, and the last band
// holds only 2 real rows.
EscposBuilder& EscposBuilder::bit_image(const BgraImage& picture) {
  bytes("\x1b\x33\x18");  // line spacing 24 dots: bands touch
  for (std::uint32_t top = 0; top < picture.height; top += 24) {
    data_ += "\x1b*";
    data_ += static_cast<char>(33);
    data_ += static_cast<char>(picture.width & 0xFF);
    data_ += static_cast<char>(picture.width >> 8);
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      for (int k = 0; k < 3; ++k) {
        std::uint8_t bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
          if (is_black(picture, x, top + 8 * k + bit)) bits |= 0x80 >> bit;
        }
        data_ += static_cast<char>(bits);
      }
    }
    // A newline after every band advances the paper by the band's height before the next one is
    // drawn.
    data_ += '\n';
  }
  return bytes("\x1b\x32");
}

EscposBuilder& EscposBuilder::raster(const BgraImage& picture) {
  // Width is rounded up to whole bytes. A 10-pixel width gives 2 bytes per row, and the last 6
  // bits stay white.
  const std::uint32_t width_bytes = (picture.width + 7) / 8;
  data_ += std::string_view("\x1dv0\x00", 4);
  data_ += static_cast<char>(width_bytes & 0xFF);
  data_ += static_cast<char>(width_bytes >> 8);
  data_ += static_cast<char>(picture.height & 0xFF);
  data_ += static_cast<char>(picture.height >> 8);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t xb = 0; xb < width_bytes; ++xb) {
      std::uint8_t bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (is_black(picture, 8 * xb + bit, y)) bits |= 0x80 >> bit;
      }
      data_ += static_cast<char>(bits);
    }
  }
  return *this;
}

EscposBuilder& EscposBuilder::bytes(std::string_view raw) {
  data_ += raw;
  return *this;
}

// Prices are handled in cents. Row i has quantity 1 + i % 3 and price 850 + 137 × (i % 11). Row 1
// is therefore 2 × 987 = 1974 and prints as "$9.87  $19.74". The 12 names repeat when there are
// more items.
std::string sample_receipt(std::string_view folio, int items) {
  static constexpr const char* kNames[] = {
      "Coca Cola 600ml", "Pan Bimbo grande",  "Leche Lala 1L",   "Huevo blanco 12",
      "Jamón de pavo",   "Azúcar morena 1kg", "Café molido",     "Tortillas 1kg",
      "Atún en agua",    "Jabón Zote",        "Papel higiénico", "Galletas María"};
  EscposBuilder b;
  // cp850 is selected before the first text because the header and item names contain accented
  // letters.
  b.init().code_page(EscposBuilder::CodePage::cp850).align(1).size(2, 2).bold(true);
  b.line("ABARROTES LA ESPAÑOLA").size(1, 1).bold(false);
  b.line("Av. Juárez 120, Col. Centro").line("RFC: AES010101ABC");
  b.align(0).line(fmt::format("Folio: {}", folio)).line("Fecha: 14/12/2026 19:05");
  b.line("Cajero: María Núñez").line("------------------------------------------------");
  b.line("CANT  DESCRIPCIÓN              P.UNIT   IMPORTE");
  long total = 0;
  for (int i = 0; i < items; ++i) {
    const int qty = 1 + i % 3;
    const long price = 850 + 137L * (i % 11);
    const long amount = qty * price;
    total += amount;
    b.text(fmt::format("{:<4}  {:<22}", qty, kNames[i % std::size(kNames)]));
    b.tab().line(
        fmt::format("${}.{:02}  ${}.{:02}", price / 100, price % 100, amount / 100, amount % 100));
  }
  b.line("------------------------------------------------").bold(true).size(1, 2);
  b.line(fmt::format("TOTAL:  ${}.{:02}", total / 100, total % 100)).size(1, 1).bold(false);
  b.line("Efectivo  $2000.00").line("¡Gracias por su compra!");
  // Only the first 20 characters of the folio go into the barcode.
  b.barcode(std::string(folio.begin(), folio.end()).substr(0, 20)).feed(4).cut().drawer_kick();
  return b.data();
}

// `body` is built first so the header can carry the whole file's size and the record count. The
// count starts at 2 for the header and end records and gains one for each text and bitmap record.
std::string build_emf(const EmfPage& page) {
  std::string body;
  std::uint32_t records = 2;  // header and EOF
  for (const auto& t : page.texts) {
    std::string r;
    // Wide kinds carry UTF-16, so `count` is in 16-bit code units. Narrow kinds carry one byte per
    // letter.
    const bool wide =
        t.kind == EmfTextRecord::Kind::ext_w || t.kind == EmfTextRecord::Kind::small_w;
    std::string chars;
    std::uint32_t count = 0;
    if (wide) {
      for (char16_t u : to_utf16(t.text)) put_u16(chars, u);
      count = static_cast<std::uint32_t>(chars.size() / 2);
    } else {
      chars = to_latin1(t.text);
      count = static_cast<std::uint32_t>(chars.size());
    }
    if (t.kind == EmfTextRecord::Kind::ext_w || t.kind == EmfTextRecord::Kind::ext_a) {
      put_u32(r, t.kind == EmfTextRecord::Kind::ext_w ? 84 : 83);
      put_u32(r, 0);                              // size, set below
      for (int i = 0; i < 4; ++i) put_i32(r, 0);  // rclBounds
      put_u32(r, 1);                              // GM_COMPATIBLE
      put_u32(r, 0);                              // exScale
      put_u32(r, 0);                              // eyScale
      put_i32(r, t.x);
      put_i32(r, t.y);
      put_u32(r, count);
      // The fixed fields up to offDx take 76 bytes, so the characters start right after them.
      put_u32(r, 76);  // offString
      put_u32(r, t.options);
      for (int i = 0; i < 4; ++i) put_i32(r, 0);  // rcl
      const std::size_t off_dx_at = r.size();
      put_u32(r, 0);  // offDx, set below
      r += chars;
      pad4(r);
      // offDx points past the padded characters, followed by one advance of 12 per character. For
      // the narrow "Total", the characters fill 76–80, padding ends at 84, offDx is 84 and the
      // record is 104 bytes.
      set_u32(r, off_dx_at, static_cast<std::uint32_t>(r.size()));
      for (std::uint32_t i = 0; i < count; ++i) put_u32(r, 12);
    } else {
      put_u32(r, 108);
      put_u32(r, 0);
      put_i32(r, t.x);
      put_i32(r, t.y);
      put_u32(r, count);
      // Narrow text in this record form adds bit 0x200 to the caller's options.
      put_u32(r, t.options | (wide ? 0 : 0x200));
      put_u32(r, 1);
      put_u32(r, 0);
      put_u32(r, 0);
      // The clip rectangle is written only when the options lack bit 0x100.
      if ((t.options & 0x100) == 0) {
        for (int i = 0; i < 4; ++i) put_i32(r, 0);  // rclClip
      }
      r += chars;
      pad4(r);
    }
    // Patches the record's size field at byte 4 now that the record is complete.
    set_u32(r, 4, static_cast<std::uint32_t>(r.size()));
    body += r;
    ++records;
  }
  if (page.bitmap != nullptr) {
    const BgraImage& p = *page.bitmap;
    // Each row of 24-bit pixels is padded to 4 bytes, so a width of 10 gives 30 bytes padded to
    // 32.
    const std::uint32_t row = (p.width * 3 + 3) / 4 * 4;
    std::string r;
    put_u32(r, 81);  // EMR_STRETCHDIBITS
    put_u32(r, 0);
    put_i32(r, 0);
    put_i32(r, 0);
    put_i32(r, page.device_width - 1);
    put_i32(r, page.device_height - 1);
    put_i32(r, 0);  // xDest
    put_i32(r, 0);  // yDest
    put_i32(r, 0);  // xSrc
    put_i32(r, 0);  // ySrc
    put_i32(r, static_cast<std::int32_t>(p.width));
    put_i32(r, static_cast<std::int32_t>(p.height));
    put_u32(r, 80);              // offBmiSrc
    put_u32(r, 40);              // cbBmiSrc
    put_u32(r, 120);             // offBitsSrc
    put_u32(r, row * p.height);  // cbBitsSrc
    put_u32(r, 0);               // DIB_RGB_COLORS
    put_u32(r, 0x00CC0020);      // SRCCOPY
    put_i32(r, page.device_width);
    put_i32(r, page.device_height);
    put_u32(r, 40);  // BITMAPINFOHEADER
    put_i32(r, static_cast<std::int32_t>(p.width));
    put_i32(r, static_cast<std::int32_t>(p.height));  // bottom-up
    put_u16(r, 1);
    put_u16(r, 24);
    put_u32(r, 0);
    put_u32(r, row * p.height);
    put_i32(r, 2835);
    put_i32(r, 2835);
    put_u32(r, 0);
    put_u32(r, 0);
    // Rows are written bottom-up to match the positive height. Each pixel's first three bytes are
    // copied in order and alpha is dropped.
    for (std::uint32_t y = p.height; y-- > 0;) {
      std::string line;
      for (std::uint32_t x = 0; x < p.width; ++x) {
        const std::size_t i = (std::size_t{y} * p.width + x) * 4;
        line += static_cast<char>(p.pixels[i]);
        line += static_cast<char>(p.pixels[i + 1]);
        line += static_cast<char>(p.pixels[i + 2]);
      }
      line.resize(row, '\0');
      r += line;
    }
    set_u32(r, 4, static_cast<std::uint32_t>(r.size()));
    body += r;
    ++records;
  }
  // The end record has a fixed size of 20 bytes.
  std::string eof;
  put_u32(eof, 14);
  put_u32(eof, 20);
  put_u32(eof, 0);
  put_u32(eof, 16);
  put_u32(eof, 20);

  // The header is exactly 108 bytes, which is why `total` adds 108.
  std::string h;
  put_u32(h, 1);
  put_u32(h, 108);
  put_i32(h, 0);
  put_i32(h, 0);
  put_i32(h, page.device_width - 1);
  put_i32(h, page.device_height - 1);
  put_i32(h, 0);
  put_i32(h, 0);
  put_i32(h, page.frame_width);
  put_i32(h, page.frame_height);
  put_u32(h, 0x464D4520);
  put_u32(h, 0x10000);
  const std::size_t total = 108 + body.size() + eof.size();
  put_u32(h, static_cast<std::uint32_t>(total));
  put_u32(h, records);
  put_u16(h, 1);  // nHandles
  put_u16(h, 0);
  put_u32(h, 0);                  // nDescription
  put_u32(h, 0);                  // offDescription
  put_u32(h, 0);                  // nPalEntries
  put_i32(h, page.device_width);  // szlDevice
  put_i32(h, page.device_height);
  // Millimetres are frame/100, clamped to at least 1, and micrometres are frame × 10. A frame of
  // 50 still gives 1 mm.
  put_i32(h, std::max(1, page.frame_width / 100));  // szlMillimeters
  put_i32(h, std::max(1, page.frame_height / 100));
  put_u32(h, 0);                      // cbPixelFormat
  put_u32(h, 0);                      // offPixelFormat
  put_u32(h, 0);                      // bOpenGL
  put_i32(h, page.frame_width * 10);  // szlMicrometers
  put_i32(h, page.frame_height * 10);
  return h + body + eof;
}

// With no pages, only the 16-byte header is returned.
std::string build_emf_spool(const std::vector<std::string>& emfs) {
  std::string out;
  put_u32(out, 0x00010000);  // spool file version
  put_u32(out, 16);          // header size
  put_u32(out, 0);           // document name offset
  put_u32(out, 0);           // output name offset
  // Pages follow in vector order. Each is a record holding its byte length and the EMF, followed
  // by an end-of-page record with 8 zero bytes.
  for (const auto& emf : emfs) {
    put_u32(out, 0x0C);  // page data record
    put_u32(out, static_cast<std::uint32_t>(emf.size()));
    out += emf;
    put_u32(out, 0x0D);  // end of page
    put_u32(out, 8);
    put_u32(out, 0);
    put_u32(out, 0);
  }
  return out;
}

std::vector<EmfTextRecord> receipt_text_records(const std::vector<std::string>& lines) {
  std::vector<EmfTextRecord> records;
  std::int32_t y = 40;
  for (const auto& line : lines) {
    records.push_back({EmfTextRecord::Kind::ext_w, 20, y, line, 0});
    y += 30;
  }
  return records;
}

}  // namespace mercavo::test
