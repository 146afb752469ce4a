#include "capture/screen_recognizer.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "capture/accent_marks.hpp"
#include "capture/digit_glyphs.hpp"
#include "capture/glyph_shapes.hpp"
#include "capture/letter_case.hpp"
#include "capture/number_words.hpp"
#include "capture/ocr_reader.hpp"
#include "capture/reading_choice.hpp"
#include "capture/text_cells.hpp"

namespace mercavo {
namespace {

// The engine reads best when a cell of text (ascenders to descenders) stands about this many
// pixels high: measured over the generated screens, larger made more misreads, not fewer.
constexpr float kTargetHeight = 24;
constexpr float kMaxScale = 4;
// Large text (a printed receipt enlarged, a big total) is first read at its own size: the engine
// would enlarge a reduced line again. Its further readings are reduced, down to this.
constexpr float kMinScale = 0.25f;
// Heights of the two further readings of a cell holding words or a doubtful number. Glyph
// confusions of the engine (g/q, ml/mi, 0/9) come and go with the scale, and the engine is
// mostly less sure of a wrong reading than of the right one: each word is taken from the reading
// most sure of it. Measured over the generated screens, heights 17–19 with 27–29 all gain;
// nearer pairs agree with the first too often to help.
constexpr float kSmallerHeight = 18;
constexpr float kLargerHeight = 28;
// A number read with less confidence than this is read again at the other heights, and so are
// words read with less than the other: measured over the generated screens, words the engine is
// this sure of come out the same at every scale.
constexpr float kSureOfNumber = 90;
constexpr float kSureOfWords = 95;
// Sizes at which a number that lost a character is read again, in turn.
constexpr float kRecountHeights[] = {kSmallerHeight, kLargerHeight, 21, 32};
// The heights of the other ways a picture is read when its first reading was found wrong: every
// cell once at each.
constexpr float kOtherWayHeights[] = {kSmallerHeight, kLargerHeight, 21, 32};

// A cell's pixels, eight at a time (the 64-bit mixing step of MurmurHash2), then the last few.
std::uint64_t hash_bytes(std::uint64_t hash, const std::uint8_t* bytes, std::size_t size) {
  constexpr std::uint64_t m = 0xc6a4a7935bd1e995ull;
  constexpr int r = 47;
  hash ^= size * m;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t k;
    std::memcpy(&k, bytes + i, 8);
    k *= m;
    k ^= k >> r;
    k *= m;
    hash ^= k;
    hash *= m;
  }
  for (; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
  hash ^= hash >> r;
  hash *= m;
  hash ^= hash >> r;
  return hash;
}

// A cell's pixels in a white margin, as the engine gets them.
struct CellPicture {
  int left = 0, top = 0;  // of the margin-padded area, in picture pixels
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // padded area at picture scale
};

CellPicture cut_cell(const GreyPicture& text, const TextCell& cell) {
  const int margin = static_cast<int>(cell.height / 3) + 3;
  CellPicture out;
  out.left = static_cast<int>(cell.x) - margin;
  out.top = static_cast<int>(cell.y) - margin;
  out.width = cell.width + 2 * static_cast<std::uint32_t>(margin);
  out.height = cell.height + 2 * static_cast<std::uint32_t>(margin);
  out.pixels.assign(std::size_t{out.width} * out.height, 255);
  if (!cell.own_pixels.empty()) {
    for (std::uint32_t r = 0; r < cell.height; ++r)
      std::copy_n(cell.own_pixels.data() + std::size_t{r} * cell.width, cell.width,
                  out.pixels.data() +
                      std::size_t{r + static_cast<std::uint32_t>(margin)} * out.width +
                      static_cast<std::uint32_t>(margin));
    return out;
  }
  // Only the cell's own box: ink of the lines above and below stays out of its margin.
  for (std::uint32_t r = 0; r < cell.height; ++r)
    std::copy_n(text.pixels.data() + std::size_t{cell.y + r} * text.width + cell.x, cell.width,
                out.pixels.data() +
                    std::size_t{r + static_cast<std::uint32_t>(margin)} * out.width +
                    static_cast<std::uint32_t>(margin));
  return out;
}

// A grey picture reduced by averaging the area of the source each output pixel covers: thin
// strokes of large text keep their weight instead of falling between the sampled pixels.
std::vector<std::uint8_t> reduce(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t out_width,
                                 std::uint32_t out_height) {
  // Each output column (row) covers [start, end) of the source in source pixels; the weight of
  // a source column is how much of it lies inside.
  struct Span {
    std::uint32_t first, last;  // inclusive
    float first_weight, last_weight;
  };
  auto spans = [](std::uint32_t size, std::uint32_t out_size) {
    std::vector<Span> out(out_size);
    const double step = static_cast<double>(size) / out_size;
    for (std::uint32_t i = 0; i < out_size; ++i) {
      const double start = i * step, end = std::min<double>(size, (i + 1) * step);
      Span s;
      s.first = static_cast<std::uint32_t>(start);
      s.last = std::min(size - 1, static_cast<std::uint32_t>(std::ceil(end)) - 1);
      s.first_weight = static_cast<float>(std::min<double>(s.first + 1, end) - start);
      s.last_weight = s.last == s.first ? s.first_weight : static_cast<float>(end - s.last);
      out[i] = s;
    }
    return out;
  };
  const std::vector<Span> xs = spans(width, out_width), ys = spans(height, out_height);
  // Columns first, into a float plane of out_width x height.
  std::vector<float> across(std::size_t{out_width} * height);
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* row = pixels.data() + std::size_t{r} * width;
    float* out = across.data() + std::size_t{r} * out_width;
    for (std::uint32_t c = 0; c < out_width; ++c) {
      const Span& s = xs[c];
      float sum = row[s.first] * s.first_weight, weight = s.first_weight;
      for (std::uint32_t k = s.first + 1; k < s.last; ++k) sum += row[k], weight += 1;
      if (s.last != s.first) sum += row[s.last] * s.last_weight, weight += s.last_weight;
      out[c] = sum / weight;
    }
  }
  std::vector<std::uint8_t> out(std::size_t{out_width} * out_height);
  for (std::uint32_t r = 0; r < out_height; ++r) {
    const Span& s = ys[r];
    for (std::uint32_t c = 0; c < out_width; ++c) {
      float sum = across[std::size_t{s.first} * out_width + c] * s.first_weight;
      float weight = s.first_weight;
      for (std::uint32_t k = s.first + 1; k < s.last; ++k)
        sum += across[std::size_t{k} * out_width + c], weight += 1;
      if (s.last != s.first)
        sum += across[std::size_t{s.last} * out_width + c] * s.last_weight, weight += s.last_weight;
      out[std::size_t{r} * out_width + c] =
          static_cast<std::uint8_t>(std::clamp(sum / weight + 0.5f, 0.0f, 255.0f));
    }
  }
  return out;
}

// Bilinear resize of a grey picture by `scale`.
std::vector<std::uint8_t> resize(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t out_width,
                                 std::uint32_t out_height) {
  std::vector<std::uint8_t> out(std::size_t{out_width} * out_height);
  const float fx = static_cast<float>(width) / static_cast<float>(out_width);
  const float fy = static_cast<float>(height) / static_cast<float>(out_height);
  std::vector<std::uint32_t> x0(out_width), x1(out_width);
  std::vector<float> wx(out_width);
  for (std::uint32_t c = 0; c < out_width; ++c) {
    const float sx = std::max((static_cast<float>(c) + 0.5f) * fx - 0.5f, 0.0f);
    x0[c] = std::min(static_cast<std::uint32_t>(sx), width - 1);
    x1[c] = std::min(x0[c] + 1, width - 1);
    wx[c] = sx - static_cast<float>(x0[c]);
  }
  for (std::uint32_t r = 0; r < out_height; ++r) {
    const float sy = std::max((static_cast<float>(r) + 0.5f) * fy - 0.5f, 0.0f);
    const std::uint32_t y0 = std::min(static_cast<std::uint32_t>(sy), height - 1);
    const std::uint32_t y1 = std::min(y0 + 1, height - 1);
    const float wy = sy - static_cast<float>(y0);
    const std::uint8_t* a = pixels.data() + std::size_t{y0} * width;
    const std::uint8_t* b = pixels.data() + std::size_t{y1} * width;
    std::uint8_t* o = out.data() + std::size_t{r} * out_width;
    for (std::uint32_t c = 0; c < out_width; ++c) {
      const float top = a[x0[c]] + (a[x1[c]] - a[x0[c]]) * wx[c];
      const float bottom = b[x0[c]] + (b[x1[c]] - b[x0[c]]) * wx[c];
      o[c] = static_cast<std::uint8_t>(std::clamp(top + (bottom - top) * wy + 0.5f, 0.0f, 255.0f));
    }
  }
  return out;
}

// Strokes one pixel wider to the right, the new edge lighter than the stroke: thin faces (light
// monospaced fonts, small text) read better, and measured over the generated screens a plain
// one-pixel widening or a widening downwards read worse.
void embolden(std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height) {
  constexpr int soft = 60;
  for (std::uint32_t r = 0; r < height; ++r) {
    std::uint8_t* row = pixels.data() + std::size_t{r} * width;
    int left = 255;  // the pixel to the left, before this pass changed it
    for (std::uint32_t c = 0; c < width; ++c) {
      const int own = row[c];
      row[c] = static_cast<std::uint8_t>(std::min(own, left + soft));
      left = own;
    }
  }
}

// Word boxes of a reading at `scale` back in the cell area's own pixels.
void to_area(std::vector<platform::OcrLine>& lines, float scale) {
  for (auto& line : lines)
    for (auto& word : line.words) {
      word.x /= scale;
      word.y /= scale;
      word.width /= scale;
      word.height /= scale;
    }
}

// `scale`, or none (1) when the scaled cell would exceed the engine's limit.
float within_limit(const CellPicture& area, float scale, std::uint32_t limit) {
  if (std::lround(area.width * scale) > limit || std::lround(area.height * scale) > limit) return 1;
  return scale;
}

// Scale that brings a line of `line_height` to `target` pixels; a larger line is kept at its
// size unless `reduce`.
float scale_for(const CellPicture& area, float line_height, float target, std::uint32_t limit,
                bool reduce) {
  const float least = reduce ? kMinScale : 1.0f;
  return within_limit(area, std::clamp(target / line_height, least, kMaxScale), limit);
}

struct Prepared {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};

// The cell's pixels as the engine gets them: scaled, strokes widened.
Prepared prepare_cell(const CellPicture& area, float scale) {
  Prepared out;
  out.width = static_cast<std::uint32_t>(std::lround(area.width * scale));
  out.height = static_cast<std::uint32_t>(std::lround(area.height * scale));
  out.pixels = scale == 1  ? area.pixels
               : scale < 1 ? reduce(area.pixels, area.width, area.height, out.width, out.height)
                           : resize(area.pixels, area.width, area.height, out.width, out.height);
  embolden(out.pixels, out.width, out.height);
  return out;
}

}  // namespace

std::optional<std::vector<platform::OcrLine>> TextCellCache::find(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  order_.splice(order_.begin(), order_, found->second.place);
  return found->second.lines;
}

void TextCellCache::store(std::uint64_t key, std::vector<platform::OcrLine> lines) {
  std::lock_guard lock(mutex_);
  if (capacity_ == 0) return;
  if (auto found = entries_.find(key); found != entries_.end()) {
    found->second.lines = std::move(lines);
    order_.splice(order_.begin(), order_, found->second.place);
    return;
  }
  while (entries_.size() >= capacity_) {
    entries_.erase(order_.back());
    order_.pop_back();
  }
  order_.push_front(key);
  entries_.emplace(key, Entry{std::move(lines), order_.begin()});
}

std::size_t TextCellCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

ScreenRecognizer::ScreenRecognizer(platform::TextRecognizer& engine, RecognizerPool& pool,
                                   std::size_t cache_cells)
    : engine_(engine), pool_(pool), cache_(cache_cells) {}

ScreenRecognizer::~ScreenRecognizer() {
  pool_.settle_preparations();
}

std::optional<std::uint32_t> ScreenRecognizer::max_image_dimension() {
  return engine_.max_image_dimension();
}

void ScreenRecognizer::prepare() {
  pool_.prepare_helpers([this] { engine_.prepare(); });
}

std::uint64_t ScreenRecognizer::cells_recognised() const {
  std::lock_guard lock(count_mutex_);
  return recognised_;
}

std::expected<std::vector<platform::OcrLine>, std::string> ScreenRecognizer::recognize(
    const platform::PictureView& picture, const platform::RecognizeOptions& options) {
  if (options.layout != platform::TextLayout::sparse) return engine_.recognize(picture, options);
  // The usual reading, or another way: every cell read once at one of the other heights.
  const unsigned way = options.another_way;
  if (way > std::size(kOtherWayHeights))
    return std::unexpected(std::string(platform::kOcrNoOtherWay));
  const float first_height = way == 0 ? kTargetHeight : kOtherWayHeights[way - 1];
  const std::size_t count = std::size_t{picture.width} * picture.height;
  const std::size_t bpp = picture.format == platform::PixelFormat::grey8 ? 1 : 4;
  if (count == 0)
    return std::unexpected(std::string("La imagen para el reconocimiento de texto está vacía."));
  if (picture.bytes.size() / bpp < count)
    return std::unexpected(
        std::string("La imagen para el reconocimiento de texto tiene menos datos que píxeles."));

  // The frame's own steps (lightness, evening out) share the pool with the cells.
  const RunJobs run_on_pool = [this](std::size_t jobs, const PictureJob& job) {
    pool_.run(jobs, job);
  };
  // The frame's shades go to the evener kept for the frames of a watched screen; a read that
  // comes while another one holds it evens out on its own.
  std::unique_lock kept(evener_mutex_, std::try_to_lock);
  std::optional<TextEvener> own;
  TextEvener& evener = kept.owns_lock() ? evener_ : own.emplace();
  const std::span<std::uint8_t> grey = evener.next_frame(picture.width, picture.height);
  if (bpp == 4) {
    constexpr std::size_t kPixelsPerJob = std::size_t{1} << 16;
    run_on_pool((count + kPixelsPerJob - 1) / kPixelsPerJob, [&](std::size_t job) {
      const std::size_t from = job * kPixelsPerJob, to = std::min(count, from + kPixelsPerJob);
      const std::uint8_t* p = picture.bytes.data() + from * 4;
      // Plain lightness: light coloured text on a dark box must stay light.
      for (std::size_t i = from; i < to; ++i, p += 4)
        grey[i] = static_cast<std::uint8_t>((30 * p[2] + 59 * p[1] + 11 * p[0]) / 100);
    });
  } else {
    std::copy_n(picture.bytes.data(), count, grey.data());
  }
  const GreyPicture& text = evener.even_out(run_on_pool);
  const std::vector<TextCell> cells = find_text_cells(text);

  struct Result {
    std::vector<platform::OcrLine> lines;
    std::optional<std::string> error;
  };
  std::vector<Result> results(cells.size());
  std::atomic<std::uint64_t> recognised{0};
  const std::uint32_t limit = engine_.max_image_dimension().value_or(10000);

  // First every cell's pixels and whether they were read before; then the cells never seen,
  // the widest (slowest to read) first so that it does not start last, and each picture once
  // however many cells show it (a price and its amount).
  struct Cut {
    CellPicture area;
    platform::TextLayout layout = platform::TextLayout::single_line;
    std::uint64_t key = 0;
    std::optional<std::vector<platform::OcrLine>> lines;  // in the area's pixels
  };
  std::vector<Cut> cuts(cells.size());
  pool_.run(cells.size(), [&](std::size_t index) {
    const TextCell& cell = cells[index];
    Cut& cut = cuts[index];
    cut.area = cut_cell(text, cell);
    cut.layout =
        cell.several_lines ? platform::TextLayout::block : platform::TextLayout::single_line;
    std::uint64_t key =
        0xcbf29ce484222325ull ^ (std::uint64_t{cut.area.width} << 32 | cut.area.height);
    key = hash_bytes(key, cut.area.pixels.data(), cut.area.pixels.size());
    cut.key = key ^ static_cast<std::uint64_t>(cut.layout) * 0x9E3779B97F4A7C15ull ^
              std::uint64_t{way} * 0xD6E8FEB86659FD93ull;
    cut.lines = cache_.find(cut.key);
  });
  std::vector<std::size_t> unread;
  std::unordered_map<std::uint64_t, std::size_t> first_with_key;
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (!cuts[i].lines && first_with_key.emplace(cuts[i].key, i).second) unread.push_back(i);
  std::stable_sort(unread.begin(), unread.end(),
                   [&](std::size_t a, std::size_t b) { return cells[a].width > cells[b].width; });

  // Cells are read on the pool's threads alone, each with the engine it keeps.
  pool_.run_on_helpers(unread.size(), [&](std::size_t job) {
    const std::size_t index = unread[job];
    const TextCell& cell = cells[index];
    Result& result = results[index];
    const CellPicture& area = cuts[index].area;
    const platform::TextLayout layout = cuts[index].layout;
    std::vector<platform::OcrLine> lines;
    {
      // A short word alone (a unit, "g") is scaled by the line it stands on: enlarged to the
      // height of a whole line, a lone small letter reads as a capital. Lines that touch are
      // scaled by the usual line.
      const bool short_word = cell.width * 2 < cell.height * 3;
      const float line_height = static_cast<float>(
          cell.several_lines || short_word ? std::max(cell.line_height, 1u) : cell.height);
      const float scale = scale_for(area, line_height, first_height, limit, way != 0);
      Prepared prepared = prepare_cell(area, scale);
      const platform::PictureView view{prepared.pixels, prepared.width, prepared.height,
                                       platform::PixelFormat::grey8};
      auto read = engine_.recognize(view, {layout, {}});
      if (!read) {
        result.error = std::move(read.error());
        return;
      }
      lines = std::move(*read);
      to_area(lines, scale);
      // Words read with little doubt are taken as they are; a short word alone is read again
      // even as a sure digit (a lone "g" reads as a "9"), and so is a cell that gave nothing.
      // Each further size is read once: a number read again for its glyphs may already have
      // been read at that size for its doubt.
      std::vector<std::pair<float, std::vector<platform::OcrLine>>> other_sizes;
      auto read_at = [&](float height) -> std::optional<std::vector<platform::OcrLine>> {
        const float other = scale_for(area, line_height, height, limit, true);
        if (other == scale) return std::nullopt;
        for (const auto& [known, reading] : other_sizes)
          if (known == other) return reading;
        Prepared more = prepare_cell(area, other);
        auto again = engine_.recognize(
            {more.pixels, more.width, more.height, platform::PixelFormat::grey8}, {layout, {}});
        if (!again) return std::nullopt;
        to_area(*again, other);
        other_sizes.emplace_back(other, *again);
        return std::move(*again);
      };
      const float least = least_confidence(lines);
      if (way == 0 && !cell.several_lines &&
          ((has_letter(lines) && least < kSureOfWords) || short_word || least < kSureOfNumber ||
           all_blank(lines))) {
        // Two more readings at other scales, word by word the surest taken.
        auto smaller = read_at(kSmallerHeight);
        if (smaller && words_of(*smaller) != words_of(lines)) {
          std::vector<std::vector<platform::OcrLine>> all{std::move(lines), std::move(*smaller)};
          if (auto larger = read_at(kLargerHeight)) all.push_back(std::move(*larger));
          lines = combine_readings(std::move(all));
        }
      }
      if (all_blank(lines) && cell.width < cell.height * 4) {
        // A lone number the line reading missed, such as a quantity of one digit.
        const platform::TextLayout second = cell.width * 2 < cell.height * 3
                                                ? platform::TextLayout::single_char
                                                : platform::TextLayout::single_word;
        auto again = engine_.recognize(view, {second, std::string(kNumberCharacters)});
        if (again) {
          lines = std::move(*again);
          to_area(lines, scale);
        }
      }
      // A short cell read as one word: its box is the cell's ink, which the cutting measured
      // exactly (the engine's box of a lone "$" may cover half of the glyph).
      if (short_word && lines.size() == 1 && lines[0].words.size() == 1) {
        platform::OcrWord& word = lines[0].words[0];
        word.x = static_cast<float>(static_cast<int>(cell.x) - area.left);
        word.y = static_cast<float>(static_cast<int>(cell.y) - area.top);
        word.width = static_cast<float>(cell.width);
        word.height = static_cast<float>(cell.height);
      }
      for (auto& line : lines) join_split_numbers(line);
      const InkView ink{area.pixels, area.width, area.height};
      // A number read with fewer characters than the cell shows glyphs lost one ("2.711" read
      // "2.11", "$118.25" read "$18.25"): other sizes are tried for a reading with them all.
      if (const std::string* number = way == 0 ? lone_number(lines) : nullptr) {
        const std::size_t glyphs = count_glyphs(ink);
        for (const float height : kRecountHeights) {
          if (number->size() >= glyphs) break;
          auto again = read_at(height);
          if (!again) continue;
          for (auto& line : *again) join_split_numbers(line);
          const std::string* other = lone_number(*again);
          if (other && other->size() == glyphs) lines = std::move(*again);
          number = lone_number(lines);
        }
      }
      if (starts_with_dollar_sign(ink)) restore_dollar_sign(lines);
      // Shapes that overrule the reading of a word, remembered with the cell.
      mend_round_capitals(lines, ink);
      mend_open_capitals(lines, ink);
      mend_fours_read_as_a(lines, ink);
      mend_digits_by_shape(lines, ink);
      mend_accented_i(lines, ink);
      cache_.store(cuts[index].key, lines);
      recognised.fetch_add(1, std::memory_order_relaxed);
    }
    cuts[index].lines = std::move(lines);
  });
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (results[i].error) continue;
    const Cut& read = cuts[i].lines ? cuts[i] : cuts[first_with_key.at(cuts[i].key)];
    if (!read.lines) continue;  // its reading failed
    results[i].lines = *read.lines;
  }
  // A digit's picture read one way almost everywhere on the screen is read so everywhere.
  {
    std::vector<ReadCell> read_cells(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
      read_cells[i] = {&results[i].lines,
                       {cuts[i].area.pixels, cuts[i].area.width, cuts[i].area.height}};
    agree_on_digit_glyphs(read_cells);
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    for (auto& line : results[i].lines) {
      for (auto& word : line.words) {
        word.x += static_cast<float>(cuts[i].area.left);
        word.y += static_cast<float>(cuts[i].area.top);
      }
    }
  }

  {
    std::lock_guard lock(count_mutex_);
    recognised_ += recognised.load();
  }
  // On a screen whose prices show the dollar sign, a price whose sign was read as a "5" or "S"
  // gets it back when the first glyph's shape allows it: the looser test is safe only where
  // the screen's other prices say a sign is to be expected. Prices starting with what may be a
  // misread sign say nothing either way (on some screens the engine misreads most signs).
  auto may_be_misread_sign = [](std::string_view word) {
    return word.size() >= 2 && (word[0] == '5' || word[0] == 'S') && is_money_text(word.substr(1));
  };
  std::size_t with_sign = 0, without = 0;
  for (const Result& result : results)
    for (const auto& line : result.lines)
      for (const auto& word : line.words)
        if (is_money_text(word.text) && !may_be_misread_sign(word.text))
          ++(word.text.front() == '$' ? with_sign : without);
  if (with_sign >= 3 && with_sign * 3 >= (with_sign + without) * 2) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      auto& lines = results[i].lines;
      if (lines.empty() || lines.front().words.empty()) continue;
      std::string& first = lines.front().words.front().text;
      if (!may_be_misread_sign(first)) continue;
      const CellPicture& area = cuts[i].area;
      if (may_start_with_dollar_sign({area.pixels, area.width, area.height})) first[0] = '$';
    }
  }
  // Cells side by side on one text line make one line again, so that a number the cutting
  // parted ("4," "608" "92" in a wide monospaced total) is joined like one the engine split.
  std::vector<platform::OcrLine> lines;
  float line_middle = 0, line_height = 0, line_top = 0, line_bottom = 0;
  for (Result& result : results) {
    if (result.error) return std::unexpected(std::move(*result.error));
    for (auto& line : result.lines) {
      if (line.words.empty()) continue;
      float top = line.words.front().y, bottom = top, height = 0;
      for (const auto& word : line.words) {
        top = std::min(top, word.y);
        bottom = std::max(bottom, word.y + word.height);
        height = std::max(height, word.height);
      }
      const float middle = (top + bottom) / 2;
      // A small mark (a heavy decimal point read as "-") lies within the line's height
      // without sharing its middle.
      const float inside = std::min(bottom, line_bottom) - std::max(top, line_top);
      const bool same_line =
          !lines.empty() &&
          (std::fabs(middle - line_middle) < 0.4f * std::max(height, line_height) ||
           inside >= 0.6f * (bottom - top)) &&
          line.words.front().x >= lines.back().words.back().x;
      if (same_line) {
        for (auto& word : line.words) lines.back().words.push_back(std::move(word));
        line_height = std::max(line_height, height);
        line_top = std::min(line_top, top);
        line_bottom = std::max(line_bottom, bottom);
      } else {
        lines.push_back(std::move(line));
        line_middle = middle;
        line_height = height;
        line_top = top;
        line_bottom = bottom;
      }
    }
  }
  for (auto& line : lines) {
    drop_quotes_inside_money(line);
    join_split_numbers(line);
  }
  // Units after numbers, now that a name cut into pieces is one line again.
  const InkView page{text.pixels, text.width, text.height};
  part_units_from_numbers(lines, page);
  mend_units_by_shape(lines, page);
  mend_lowercase_of_capital_height(lines, page);
  for (auto& line : lines) {
    mend_units_after_numbers(line);
    mend_capitals_of_lowercase_height(line);
  }
  mend_units_after_wrapped_numbers(lines);
  return lines;
}

ScreenRecognizer& screen_text_recognizer() {
  static ScreenRecognizer recognizer(platform::system_text_recognizer(), process_recognizer_pool());
  return recognizer;
}

}  // namespace mercavo
