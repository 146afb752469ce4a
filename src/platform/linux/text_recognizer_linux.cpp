// Text recognition with Tesseract 5: Spanish language data with English as the fallback, one
// engine per thread and recogniser, word boxes from the result iterator.

#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/process_lifetime.hpp"
#include "platform/ocr.hpp"

// Every engine set-up builds the table of character confusions of the older (non-LSTM)
// classifier from the library's built-in list, whatever engine mode it was asked for: two thirds
// of a set-up (about 90 ms of 140 on one core), for a table that only the older classifier and its
// word search read. Engines here are LSTM only and never consult it. The library calls the loader
// through its symbol table, so the program's own definition below takes its place: the table
// stays empty and each engine is ready three times sooner and some megabytes lighter. A library
// built another way simply keeps loading it.
extern "C" void
skip_universal_confusions(void* /*table*/, const void* /*encoder*/, void* /*characters*/) __asm__(
    "_ZN9tesseract13UnicharAmbigs13LoadUniversalERKNS_10UNICHARSETEPS1_");
extern "C" void skip_universal_confusions(void*, const void*, void*) {}

namespace mercavo::platform {
namespace {

// Tesseract keeps box coordinates in 16-bit integers.
constexpr std::uint32_t kMaxDimension = 32767;

// Screens are scattered labels, cells and numbers rather than running text. Sparse-text
// segmentation reads every table cell on its own; page segmentation joins cells with whatever
// lies on the same line (a side button garbles a whole sale row) and loses header text on dark
// bars. Its one weakness is a lone one-character cell, such as a quantity of 1, which it may miss.
constexpr auto kPageMode = tesseract::PSM_SPARSE_TEXT;

// Screen pictures carry no resolution; naming one keeps the engine from guessing it per picture.
constexpr int kResolution = 192;

// The engine's inner parallel loops (OpenMP) spin up a team of threads per recognition. Several
// threads recognise at once here, beside a POS program on a shared machine, and under load those
// teams fight for the cores (a half-second read took twenty). Each recognising thread runs its
// engine on itself alone: its parallel regions are made inactive. The runtime is looked up where
// the engine loaded it; without one there is nothing to limit.
void run_engine_on_this_thread_only() {
  using SetLevels = void (*)(int);
  static const auto set_levels =
      reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set_levels != nullptr) set_levels(0);
}

tesseract::PageSegMode page_mode(TextLayout layout) {
  switch (layout) {
    case TextLayout::single_line:
      return tesseract::PSM_SINGLE_LINE;
    case TextLayout::block:
      return tesseract::PSM_SINGLE_BLOCK;
    case TextLayout::single_word:
      return tesseract::PSM_SINGLE_WORD;
    case TextLayout::single_char:
      return tesseract::PSM_SINGLE_CHAR;
    case TextLayout::sparse:
      break;
  }
  return kPageMode;
}

struct TextDeleter {
  void operator()(char* text) const { delete[] text; }
};

class TesseractRecognizer final : public TextRecognizer {
 public:
  explicit TesseractRecognizer(std::optional<std::string> data_path)
      : data_path_(std::move(data_path)), id_(next_id_++) {}

  std::optional<std::uint32_t> max_image_dimension() override { return kMaxDimension; }

  void prepare() override { (void)thread_engine(); }

  using TextRecognizer::recognize;
  std::expected<std::vector<OcrLine>, std::string> recognize(
      const PictureView& picture, const RecognizeOptions& options) override {
    const std::size_t bpp = picture.format == PixelFormat::grey8 ? 1 : 4;
    if (picture.width == 0 || picture.height == 0)
      return std::unexpected(std::string("La imagen para el reconocimiento de texto está vacía."));
    if (picture.width > kMaxDimension || picture.height > kMaxDimension)
      return std::unexpected(fmt::format(
          "La imagen de {} × {} píxeles supera el tamaño que admite el reconocimiento de texto.",
          picture.width, picture.height));
    if (picture.bytes.size() / bpp / picture.width < picture.height)
      return std::unexpected(
          std::string("La imagen para el reconocimiento de texto tiene menos datos que píxeles."));

    // One way only: the page mode the layout names.
    if (options.another_way > 0) return std::unexpected(std::string(kOcrNoOtherWay));

    tesseract::TessBaseAPI* api = thread_engine();
    if (api == nullptr) return std::unexpected(std::string(kOcrMissingLanguage));

    std::vector<std::uint8_t> rgba;
    const std::uint8_t* data = picture.bytes.data();
    if (bpp == 4) {  // Tesseract reads four-byte pixels as red, green, blue
      rgba.assign(picture.bytes.begin(),
                  picture.bytes.begin() + std::size_t{picture.width} * picture.height * 4);
      for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
      data = rgba.data();
    }
    api->SetImage(data, static_cast<int>(picture.width), static_cast<int>(picture.height),
                  static_cast<int>(bpp), static_cast<int>(picture.width * bpp));
    api->SetSourceResolution(kResolution);
    api->SetPageSegMode(page_mode(options.layout));
    const bool limited = !options.allowed_characters.empty();
    if (limited) api->SetVariable("tessedit_char_whitelist", options.allowed_characters.c_str());
    struct ClearOnExit {
      tesseract::TessBaseAPI* api;
      bool limited;
      ~ClearOnExit() {
        api->Clear();
        if (limited) api->SetVariable("tessedit_char_whitelist", "");
      }
    } clear{api, limited};
    if (api->Recognize(nullptr) != 0)
      return std::unexpected(std::string("El reconocimiento de texto no pudo leer la imagen."));

    std::vector<OcrLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (!it) return lines;
    constexpr auto kWord = tesseract::RIL_WORD;
    do {
      if (it->Empty(kWord)) continue;
      if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) lines.emplace_back();
      OcrWord word;
      if (std::unique_ptr<char, TextDeleter> text{it->GetUTF8Text(kWord)}) word.text = text.get();
      int left = 0, top = 0, right = 0, bottom = 0;
      if (it->BoundingBox(kWord, &left, &top, &right, &bottom)) {
        word.x = static_cast<float>(left);
        word.y = static_cast<float>(top);
        word.width = static_cast<float>(right - left);
        word.height = static_cast<float>(bottom - top);
      }
      word.confidence = it->Confidence(kWord);
      lines.back().words.push_back(std::move(word));
    } while (it->Next(kWord));
    return lines;
  }

 private:
  // This thread's engine for this recogniser, made on first use; null when none can be made.
  tesseract::TessBaseAPI* thread_engine() {
    thread_local std::map<std::uint64_t, std::unique_ptr<tesseract::TessBaseAPI>> engines;
    if (auto found = engines.find(id_); found != engines.end()) return found->second.get();

    // Engines are set up side by side (each loads its own model; the shared word lists are
    // cached behind the library's own lock): a first read waits for one set-up, not for three.
    // Only the quieting of the library's diagnostics touches its global settings, once.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
      // Tesseract writes its diagnostics to stderr unless told otherwise.
      tesseract::TessBaseAPI settings;
      settings.SetVariable("debug_file", "/dev/null");
    });
    run_engine_on_this_thread_only();
    const char* path = data_path_ ? data_path_->c_str() : nullptr;
    for (const char* language : {"spa", "eng"}) {
      auto api = std::make_unique<tesseract::TessBaseAPI>();
      // No word lists: screens show prices, codes and brand names more than dictionary words,
      // and each engine is several megabytes lighter without them.
      std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
      std::vector<std::string> values{"0", "0"};
      if (api->Init(path, language, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) !=
          0)
        continue;
      api->SetPageSegMode(kPageMode);
      auto* raw = api.get();
      engines.emplace(id_, std::move(api));
      return raw;
    }
    return nullptr;
  }

  std::optional<std::string> data_path_;
  std::uint64_t id_;
  static inline std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace

TextRecognizer& system_text_recognizer() {
  static ProcessLifetime<TesseractRecognizer> recognizer(std::nullopt);
  return recognizer.get();
}

std::unique_ptr<TextRecognizer> open_text_recognizer(const std::filesystem::path& language_data) {
  return std::make_unique<TesseractRecognizer>(language_data.string());
}

}  // namespace mercavo::platform
