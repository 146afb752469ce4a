/*
 * Turns an EMF spool job into lines, first from the text records of each embedded EMF. If too few
 * of those lines carry a digit, the pages are drawn instead and read by OCR in batches bounded by
 * a pixel budget.
 */
#include "emf/emf_job.hpp"

#include <fmt/core.h>
#include <algorithm>

#include "capture/ocr_reader.hpp"
#include "emf/emf_lines.hpp"
#include "emf/emf_render.hpp"
#include "emf/emf_text.hpp"

namespace mercavo {

DecodedJob decode_emf_job(std::string_view data, const std::vector<EmfLocation>& emfs,
                          platform::TextRecognizer& recognizer, platform::EmfPlayer& player,
                          const LinesCheck& disagrees) {
  DecodedJob job;
  for (const auto& emf : emfs) {
    for (auto& line : assemble_emf_lines(collect_emf_text(emf_bytes(data, emf)))) {
      job.lines.push_back(std::move(line));
    }
  }
  const auto digit_lines = std::ranges::count_if(job.lines, [](const std::string& line) {
    return std::ranges::any_of(line, [](char c) { return c >= '0' && c <= '9'; });
  });
  // Two digit lines count as real receipt text; with one or none the text lines are discarded and
  // OCR takes over.
  if (digit_lines >= 2) {
    job.format = "EMF texto";
    return job;
  }
  job.format = "EMF imagen (OCR)";
  job.lines.clear();
  if (emfs.empty()) {
    job.errors.push_back("no se encontró el EMF dentro del trabajo");
    return job;
  }
  // The pages drawn first and read together, so that lines that disagree can be read again.
  // Pages past a pixel budget are read on their own and never again: a receipt has one or two.
  constexpr std::size_t kKeptPixels = 16'000'000;
  std::vector<BgraImage> kept;
  std::size_t kept_pixels = 0;
  // Reads the kept pages in one call, passing the lines found so far, then empties the batch. The
  // page pointers stay valid because `kept` does not change during the call.
  auto read_kept = [&] {
    std::vector<const BgraImage*> pages;
    for (const BgraImage& page : kept) pages.push_back(&page);
    for (auto& line : ocr_spool_pages(recognizer, pages, job.lines, disagrees))
      job.lines.push_back(std::move(line));
    kept.clear();
    kept_pixels = 0;
  };
  for (std::size_t i = 0; i < emfs.size(); ++i) {
    if (i == kMaxRenderedPages) {
      job.errors.push_back(fmt::format("no se dibujaron las páginas después de la {}", i));
      break;
    }
    auto page = render_emf_bitmap(player, emf_bytes(data, emfs[i]));
    if (!page) {
      job.errors.push_back(fmt::format("no se pudo dibujar el EMF: {}", page.error()));
      // A page that cannot be drawn is noted and skipped; later pages are still drawn.
      continue;
    }
    const std::size_t pixels = std::size_t{page->width} * page->height;
    // A page that would push the batch past the budget first flushes the batch; a drawn page is
    // always kept. Example: two 1000 x 12000 pages come to 24 M pixels, so the first is read
    // alone.
    if (!kept.empty() && kept_pixels + pixels > kKeptPixels) read_kept();
    kept_pixels += pixels;
    kept.push_back(std::move(*page));
  }
  if (!kept.empty()) read_kept();
  return job;
}

}  // namespace mercavo
