// Recognition of real pixels with the system's recogniser: text drawn in a real font, read back
// with its words and boxes.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "capture/ocr_reader.hpp"
#include "support_files/pos_screen.hpp"
#include "support_files/temp_folder.hpp"
#include "support_files/text_picture.hpp"

namespace mercavo {
namespace {

namespace fs = std::filesystem;

// Tesseract 5's system folder of trained data, linked file by file into temporary folders by the
// tests below.
const fs::path kSystemLanguageData = "/usr/share/tesseract-ocr/5/tessdata";

using ::mercavo::testing::TempFolder;

// Returns the first item whose text equals the given text exactly, or nullptr. The pointer points
// into items and is valid only while that vector is alive and unchanged.
const TextItem* find_word(const std::vector<TextItem>& items, const std::string& text) {
  for (const TextItem& item : items)
    if (item.text == text) return &item;
  return nullptr;
}

std::string all_words(const std::vector<TextItem>& items) {
  std::string out;
  // Brackets make leading or trailing spaces visible in failure messages.
  for (const TextItem& item : items) out += "[" + item.text + "] ";
  return out;
}

// The recognised box lies on the drawn ink within a few pixels.
void expect_box_near(const TextItem& item, const test::InkBox& ink, float tolerance) {
  EXPECT_NEAR(item.x, ink.x, tolerance) << item.text;
  EXPECT_NEAR(item.y, ink.y, tolerance) << item.text;
  EXPECT_NEAR(item.width, ink.width, tolerance) << item.text;
  EXPECT_NEAR(item.height, ink.height, tolerance) << item.text;
}

struct Drawn {
  std::string text;
  // Filled by draw_words with the box that the drawn text inked.
  test::InkBox ink{};
};

// Words drawn apart on a light picture of the given size.
BgraImage draw_words(std::uint32_t width, std::uint32_t height, double size,
                     std::vector<Drawn>& words) {
  test::TextPicture picture(width, height);
  double x = 20;
  double baseline = size * 2;
  for (Drawn& word : words) {
    const double advance = picture.advance(word.text, size);
    if (x + advance > width - 20) {
      x = 20;
      baseline += size * 2.5;
    }
    word.ink = picture.text(x, baseline, word.text, size);
    x += advance + size * 2;
  }
  return picture.image();
}

TEST(TesseractOcr, ReadsMoneyAndSpanishWordsWithTheirBoxes) {
  std::vector<Drawn> words = {{"TOTAL"},   {"$1,234.56"}, {"Descripción"}, {"Azúcar"},
                              {"Jabón"},   {"Público"},   {"Artículos:"},  {"Cambio"},
                              {"Importe"}, {"-$12.50"}};
  // Large enough that no enlarging happens: boxes are the recogniser's own.
  const BgraImage picture = draw_words(1500, 300, 24, words);
  auto items = ocr_image(picture);
  ASSERT_TRUE(items) << items.error();
  for (const Drawn& word : words) {
    const TextItem* item = find_word(*items, word.text);
    ASSERT_NE(item, nullptr) << word.text << " not in " << all_words(*items);
    expect_box_near(*item, word.ink, 3);
  }
}

TEST(TesseractOcr, EnlargedSmallTextComesBackInThePicturesPixels) {
  std::vector<Drawn> words = {{"Importe"}, {"$37.00"}, {"Jamón"}, {"TOTAL"}, {"$412.90"}};
  // 600 × 120 is below 1400 × 900, so the recogniser sees 1200 × 240. The boxes must come back
  // halved onto the drawn ink within 2 pixels.
  const BgraImage picture = draw_words(600, 120, 13, words);  // enlarged 2x inside
  auto items = ocr_image(picture);
  ASSERT_TRUE(items) << items.error();
  for (const Drawn& word : words) {
    const TextItem* item = find_word(*items, word.text);
    ASSERT_NE(item, nullptr) << word.text << " not in " << all_words(*items);
    expect_box_near(*item, word.ink, 2);
  }
}

TEST(TesseractOcr, ColouredTextOnLightGround) {
  test::TextPicture picture(700, 100, 0xFFFFFF);
  // Red and green text on white checks that the grey conversion still gives dark enough ink for
  // both to be read, with boxes matching the ink.
  const test::InkBox red = picture.text(20, 50, "$412.90", 20, 0xE00000, true);
  const test::InkBox green = picture.text(300, 50, "Efectivo", 20, 0x00A000, true);
  auto items = ocr_image(picture.image());
  ASSERT_TRUE(items) << items.error();
  const TextItem* total = find_word(*items, "$412.90");
  const TextItem* cash = find_word(*items, "Efectivo");
  ASSERT_NE(total, nullptr) << all_words(*items);
  ASSERT_NE(cash, nullptr) << all_words(*items);
  expect_box_near(*total, red, 2);
  expect_box_near(*cash, green, 2);
}

TEST(TesseractOcr, ReadsTheSaleTableOfAPosScreen) {
  const test::PosScreen screen = test::sample_pos_screen();
  auto items = ocr_image(test::render_pos_screen(screen));
  ASSERT_TRUE(items) << items.error();
  // Besides the header words and totals, every line's price and amount must be found. Item names
  // are checked word by word because the recogniser reports single words.
  std::vector<std::string> expected = {"Descripción", "Precio",     "Importe",
                                       "TOTAL",       screen.total, "Artículos:"};
  for (const test::PosScreenLine& line : screen.lines) {
    expected.push_back(line.price);
    expected.push_back(line.amount);
  }
  for (const char* word : {"Coca", "Cola", "Bimbo", "Jabón", "Jamón", "pavo", "Azúcar"})
    expected.push_back(word);
  for (const std::string& word : expected)
    EXPECT_NE(find_word(*items, word), nullptr) << word << " not in " << all_words(*items);
}

TEST(TesseractOcr, MissingLanguageDataIsReportedAndRetried) {
  TempFolder folder;
  // The temporary folder is empty, so no language data can be found.
  auto recognizer = platform::open_text_recognizer(folder.path());
  test::TextPicture picture(400, 80);
  picture.text(20, 50, "TOTAL", 24);
  const BgraImage image = picture.image();

  // Two attempts give the same message, so a failure is not remembered as a different state.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto items = ocr_image(*recognizer, image);
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error(), "El OCR (Tesseract) no está instalado para el idioma del equipo.");
  }
  // No engine was kept: once the data is there, the next call on this thread reads.
  fs::create_symlink(kSystemLanguageData / "spa.traineddata", folder.path() / "spa.traineddata");
  auto items = ocr_image(*recognizer, image);
  ASSERT_TRUE(items) << items.error();
  EXPECT_NE(find_word(*items, "TOTAL"), nullptr) << all_words(*items);
}

// Engine set-up leaves out the older classifier's table of character confusions (two thirds of a
// set-up): the library's loader of it is bound to the program's own, empty, definition. A library
// that bound it to its own would make every engine three times slower to start.
TEST(TesseractOcr, EngineSetUpLeavesOutTheOlderClassifiersConfusionTable) {
  void* loader =
      dlsym(RTLD_DEFAULT, "_ZN9tesseract13UnicharAmbigs13LoadUniversalERKNS_10UNICHARSETEPS1_");
  void* library_function = dlsym(RTLD_DEFAULT, "TessVersion");
  ASSERT_NE(loader, nullptr);
  ASSERT_NE(library_function, nullptr);
  Dl_info loader_file{};
  Dl_info library_file{};
  // dladdr reports which loaded file holds each address, and returns nonzero on success.
  ASSERT_NE(dladdr(loader, &loader_file), 0);
  ASSERT_NE(dladdr(library_function, &library_file), 0);
  // Different file names mean the loader found first is not the one inside the library that holds
  // TessVersion.
  EXPECT_STRNE(loader_file.dli_fname, library_file.dli_fname);

  // Engines set up so still read, accents and money included.
  auto recognizer = platform::open_text_recognizer(kSystemLanguageData);
  test::TextPicture picture(600, 80);
  picture.text(20, 50, "Jamón $1,250.00", 24);
  auto items = ocr_image(*recognizer, picture.image());
  ASSERT_TRUE(items) << items.error();
  EXPECT_NE(find_word(*items, "Jamón"), nullptr) << all_words(*items);
  EXPECT_NE(find_word(*items, "$1,250.00"), nullptr) << all_words(*items);
}

TEST(TesseractOcr, EnglishDataAloneStillReads) {
  TempFolder folder;
  // Only the English data is present in the folder, yet plain words and money still read.
  fs::create_symlink(kSystemLanguageData / "eng.traineddata", folder.path() / "eng.traineddata");
  auto recognizer = platform::open_text_recognizer(folder.path());
  test::TextPicture picture(500, 80);
  picture.text(20, 50, "TOTAL $99.50", 24);
  auto items = ocr_image(*recognizer, picture.image());
  ASSERT_TRUE(items) << items.error();
  EXPECT_NE(find_word(*items, "TOTAL"), nullptr) << all_words(*items);
  EXPECT_NE(find_word(*items, "$99.50"), nullptr) << all_words(*items);
}

TEST(TesseractOcr, ThreadsRecogniseAtOnceEachWithItsOwnEngine) {
  const std::vector<std::string> texts = {"Efectivo $200.00", "Cambio $17.10", "TOTAL $182.90",
                                          "Tarjeta $50.00"};
  std::vector<BgraImage> pictures;
  for (const std::string& text : texts) {
    test::TextPicture picture(600, 80);
    picture.text(20, 50, text, 24);
    pictures.push_back(picture.image());
  }
  // Each thread writes only its own slot. The slot ends with the last round's words joined by
  // single spaces, or the error text, so a failure shows in the comparison.
  std::vector<std::string> read(texts.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < texts.size(); ++i)
      threads.emplace_back([&, i] {
        // Two rounds on each thread read with an engine already used once on that thread.
        for (int round = 0; round < 2; ++round) {
          auto items = ocr_image(pictures[i]);
          std::string joined;
          if (items)
            for (const TextItem& item : *items) joined += (joined.empty() ? "" : " ") + item.text;
          read[i] = items ? joined : items.error();
        }
      });
  }
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(read[i], texts[i]);
}

TEST(TesseractOcr, PrintedReceiptPageBecomesRows) {
  test::TextPicture page(576, 260);
  const double size = 16;
  // Left text starts at x 16; right text is placed so it ends at x 560, as on a 576-wide receipt.
  auto line = [&](double baseline, const std::string& left, const std::string& right) {
    page.text(16, baseline, left, size);
    if (!right.empty()) page.text(560 - page.advance(right, size), baseline, right, size);
  };
  line(30, "ABARROTES LA ESPERANZA", "");
  line(70, "Coca Cola 600 ml", "$37.00");
  line(100, "Jabón Zote", "$23.00");
  line(140, "TOTAL", "$60.00");
  line(170, "EFECTIVO", "$100.00");
  line(200, "CAMBIO", "$40.00");
  // Each printed line becomes one row, its words joined by two spaces.
  EXPECT_EQ(ocr_spool_page(page.image()),
            (std::vector<std::string>{"ABARROTES  LA  ESPERANZA", "Coca  Cola  600  ml  $37.00",
                                      "Jabón  Zote  $23.00", "TOTAL  $60.00", "EFECTIVO  $100.00",
                                      "CAMBIO  $40.00"}));
}

TEST(TesseractOcr, BlankPictureHasNoWords) {
  // A blank picture is a success with no items, not an error.
  auto items = ocr_image(test::TextPicture(300, 200).image());
  ASSERT_TRUE(items) << items.error();
  EXPECT_TRUE(items->empty()) << all_words(*items);
}

}  // namespace
}  // namespace mercavo
