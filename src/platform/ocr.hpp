#pragma once
// Text recognition of pictures: the words the recogniser finds, line by line, each with its box
// in pixels of the picture it was given.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo::platform {

// The error when no recognition engine can be made for the languages the computer offers: it
// names the engine this system uses, so that support knows what to install.
inline constexpr std::string_view kOcrMissingLanguage =
    "El OCR (Tesseract) no está instalado para el idioma del equipo.";

enum class PixelFormat {
  grey8,  // one byte a pixel
  bgra8,  // four bytes a pixel: blue, green, red, alpha (alpha is ignored)
};

// A picture borrowed for one call: rows top-down without gaps.
struct PictureView {
  std::span<const std::uint8_t> bytes;  // width * height * (1 or 4) bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format = PixelFormat::grey8;
};

// One recognised word. The text is UTF-8 exactly as the recogniser gave it (it may be blank);
// the box is in pixels of the picture passed to `recognize`.
struct OcrWord {
  std::string text;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  // How sure the recogniser is of the word, 0 to 100; 100 when it cannot tell.
  float confidence = 100;
};

// How the recogniser is to take the picture.
enum class TextLayout {
  sparse,       // scattered text anywhere on the picture
  single_line,  // one line of text
  block,        // one block of a few lines
  single_word,  // one word
  single_char,  // one character
};

struct RecognizeOptions {
  TextLayout layout = TextLayout::sparse;
  // When not empty, the only characters the recogniser may give (UTF-8).
  std::string allowed_characters;
  // 0 for the usual reading; 1, 2, ... ask for the picture read again in other ways (other
  // scales, another segmentation), for a reading whose result was found wrong. A recogniser
  // with no further way answers `kOcrNoOtherWay`.
  unsigned another_way = 0;
};

// The answer of a recogniser asked for a way of reading it does not have.
inline constexpr std::string_view kOcrNoOtherWay =
    "El reconocimiento de texto no tiene otra manera de leer la imagen.";

// One line of words in reading order.
struct OcrLine {
  std::vector<OcrWord> words;
};

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;

  // The largest width or height the recogniser takes, or none when it cannot be told.
  // Any thread may call it.
  virtual std::optional<std::uint32_t> max_image_dimension() = 0;

  // Recognises the picture on the calling thread's own engine and returns its lines in reading
  // order. The first call on a thread creates that thread's engine, which then stays with the
  // thread until it ends; when no engine can be made the result is `kOcrMissingLanguage` and
  // nothing is kept, so the next call tries again. Any other failure is a text in the
  // platform's words. Blocks until recognition is over. Any thread may call it, several at once.
  virtual std::expected<std::vector<OcrLine>, std::string> recognize(
      const PictureView& picture, const RecognizeOptions& options) = 0;
  std::expected<std::vector<OcrLine>, std::string> recognize(const PictureView& picture) {
    return recognize(picture, RecognizeOptions{});
  }

  // True when the recogniser measures the text itself and picks the scale it reads it at:
  // callers then hand it pictures at their own size instead of enlarging small ones.
  virtual bool sizes_text_itself() const { return false; }

  // Makes the calling thread's engine now (when it has none yet), so that its first recognition
  // does not wait for it. Failures are left to the first recognition to tell.
  virtual void prepare() {}
};

// The system's recogniser with the system's language data (process-wide; engines are per
// thread).
TextRecognizer& system_text_recognizer();

// A recogniser that reads its language data from the given folder instead of the system's.
std::unique_ptr<TextRecognizer> open_text_recognizer(const std::filesystem::path& language_data);

}  // namespace mercavo::platform
