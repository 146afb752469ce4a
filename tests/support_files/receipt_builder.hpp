#pragma once
// Print data fixtures: raw ESC/POS receipts built command by command, the bit images of a
// picture in both ESC/POS forms, and EMF spool data with text records and bitmap pages.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bgra_image.hpp"

namespace mercavo::test {

// A raw ESC/POS receipt. Text is given in UTF-8 and written in the chosen code page.
class EscposBuilder {
 public:
  enum class CodePage { cp850, latin1 };

  EscposBuilder& init();                                // ESC @
  EscposBuilder& code_page(CodePage page);              // ESC t n, and the encoding of later text
  EscposBuilder& text(std::string_view utf8);           // text without a line feed
  EscposBuilder& line(std::string_view utf8);           // text and LF
  EscposBuilder& tab();                                 // HT
  EscposBuilder& align(int how);                        // ESC a n (0 left, 1 centre, 2 right)
  EscposBuilder& bold(bool on);                         // ESC E n
  EscposBuilder& underline(int dots);                   // ESC - n
  EscposBuilder& size(int width, int height);           // GS ! n, 1..8 each
  EscposBuilder& font(int n);                           // ESC M n
  EscposBuilder& feed(int lines);                       // ESC d n
  EscposBuilder& cut();                                 // GS V 66 0
  EscposBuilder& drawer_kick();                         // ESC p 0 25 250
  EscposBuilder& status_request();                      // DLE EOT 1
  EscposBuilder& barcode_nul(std::string_view digits);  // GS k 4 digits NUL (CODE39, old form)
  EscposBuilder& barcode(std::string_view digits);      // GS k 73 n digits (CODE128)
  EscposBuilder& qr(std::string_view payload);          // GS ( k store, size and print
  // The picture as 24-dot ESC * 33 bands (black where darker than mid grey).
  EscposBuilder& bit_image(const BgraImage& picture);
  // The picture as one GS v 0 raster.
  EscposBuilder& raster(const BgraImage& picture);
  EscposBuilder& bytes(std::string_view raw);

  const std::string& data() const { return data_; }

 private:
  std::string data_;
  CodePage page_ = CodePage::cp850;
};

// A typical supermarket receipt of about 3 KB in code page 850 with a barcode and a cut,
// holding the items, the total and the folio given.
std::string sample_receipt(std::string_view folio = "A-10234", int items = 30);

// One EMF text record.
struct EmfTextRecord {
  enum class Kind { ext_w, ext_a, small_w, small_a };
  Kind kind = Kind::ext_w;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string text;           // UTF-8 (written as UTF-16 or ISO 8859-1 by kind)
  std::uint32_t options = 0;  // fOptions / fuOptions
};

// One EMF page: a header with the frame given (hundredths of a millimetre), text records, an
// optional bitmap (EMR_STRETCHDIBITS of the picture, drawn over the whole frame), and EOF.
struct EmfPage {
  std::int32_t frame_width = 8000;
  std::int32_t frame_height = 20000;
  std::vector<EmfTextRecord> texts;
  const BgraImage* bitmap = nullptr;
  // Logical size the page maps the frame to (the bounds and the device size).
  std::int32_t device_width = 576;
  std::int32_t device_height = 1440;
};

std::string build_emf(const EmfPage& page);

// An EMF spool file: a spool header, then each page's EMF after a small page record.
std::string build_emf_spool(const std::vector<std::string>& emfs);

// The text records of a receipt's lines, one record per line at a 30-unit pitch.
std::vector<EmfTextRecord> receipt_text_records(const std::vector<std::string>& lines);

}  // namespace mercavo::test
