// Text rows of a rendered print page. Narrow pages (a receipt is often 576 pixels wide) are
// enlarged before recognition so small print stays readable. A receipt printed as a picture is
// read like a screen: cell by cell, with the same glyph checks.

#include <algorithm>

#include "capture/ocr_reader.hpp"
#include "capture/rows.hpp"
#include "capture/screen_recognizer.hpp"
#include "capture/second_reading.hpp"

namespace mercavo {
namespace {

// Pages up to this wide are enlarged twice before recognition.
constexpr std::uint32_t kEnlargeUpTo = 799;

// Pages stacked one below the other, a gap apart, so that their words never share a row.
constexpr float kPageGap = 64;

// Other ways asked for at most (the screen recogniser has four).
constexpr unsigned kMostOtherPageWays = 4;

// The words of every page read one way, each page below the one before. None when a page
// cannot be read that way (no other way, or the recogniser failed).
std::optional<std::vector<TextItem>> read_pages(platform::TextRecognizer& recognizer,
                                                const std::vector<const BgraImage*>& pages,
                                                unsigned way) {
  std::vector<TextItem> all;
  float top = 0;
  for (const BgraImage* page : pages) {
    const BgraImage enlarged =
        page->width > kEnlargeUpTo ? BgraImage{} : upscale_bilinear_2x(*page);
    const BgraImage& picture = page->width > kEnlargeUpTo ? *page : enlarged;
    auto items = ocr_image(recognizer, picture, way);
    if (!items) {
      if (way > 0) return std::nullopt;
      items.emplace();  // the first reading of a page that failed gives no rows
    }
    for (TextItem& item : *items) {
      item.y += top;
      all.push_back(std::move(item));
    }
    top += static_cast<float>(picture.height) + kPageGap;
  }
  return all;
}

std::vector<std::string> joined(const std::vector<std::string>& before,
                                const std::vector<std::string>& rows) {
  std::vector<std::string> lines = before;
  lines.insert(lines.end(), rows.begin(), rows.end());
  return lines;
}

}  // namespace

std::vector<std::string> ocr_spool_page(platform::TextRecognizer& recognizer,
                                        const BgraImage& picture) {
  auto items = picture.width > kEnlargeUpTo ? ocr_image(recognizer, picture)
                                            : ocr_image(recognizer, upscale_bilinear_2x(picture));
  if (!items) return {};
  return group_text_rows(*items);
}

std::vector<std::string> ocr_spool_page(const BgraImage& picture) {
  return ocr_spool_page(screen_text_recognizer(), picture);
}

std::vector<std::string> ocr_spool_pages(
    platform::TextRecognizer& recognizer, const std::vector<const BgraImage*>& pages,
    const std::vector<std::string>& lines_before,
    const std::function<bool(const std::vector<std::string>&)>& disagrees) {
  const std::vector<TextItem> first = *read_pages(recognizer, pages, 0);
  std::vector<std::string> rows = group_text_rows(first);
  if (!disagrees || pages.empty() || !disagrees(joined(lines_before, rows))) return rows;
  // Read again, one other way after another, until some of their words make the lines agree.
  std::vector<std::vector<TextItem>> others;
  for (unsigned way = 1; way <= kMostOtherPageWays; ++way) {
    auto again = read_pages(recognizer, pages, way);
    if (!again) break;
    others.push_back(std::move(*again));
    const auto agreeing = agreeing_words(first, others, [&](const std::vector<TextItem>& items) {
      return !disagrees(joined(lines_before, group_text_rows(items)));
    });
    if (agreeing) return group_text_rows(*agreeing);
  }
  return rows;
}

}  // namespace mercavo
