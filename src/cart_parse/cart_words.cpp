/*
 * Holds the cart parser's keyword lists and matches lines against them by whole words. The
 * constructor normalises each keyword once, splits it into words, and indexes the keywords by
 * first word in sorted order. Matching then looks up each word of an already-normalised line in
 * that index and compares the keyword's remaining words against the words that follow it. The
 * accessor functions build each list once as a function-local static and hand out references to
 * it.
 */
#include "cart_parse/cart_words.hpp"

#include <algorithm>

#include "cart_parse/keywords.hpp"

namespace mercavo {

namespace {

// The words of a normalised text: " a b " gives a and b.
std::vector<std::string_view> normalized_words(std::string_view normalized) {
  // The text is split at single spaces, and empty pieces are skipped, so the padding spaces that
  // normalisation adds give no word.
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < normalized.size()) {
    // When no space remains, `find` returns npos, and `min` turns that into the end of the text.
    const std::size_t end = std::min(normalized.find(' ', start), normalized.size());
    if (end > start) words.push_back(normalized.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

NormalizedKeywords::NormalizedKeywords(std::span<const std::string_view> keywords) {
  for (std::string_view keyword : keywords) {
    const std::string normalized = normalize_for_keyword_match(keyword);
    std::vector<std::string> words;
    for (std::string_view word : normalized_words(normalized)) {
      words.emplace_back(word);
    }
    if (!words.empty()) needles_.push_back(std::move(words));  // no word: matches nothing
  }
  // Each entry pairs a view of a keyword's first word with the keyword's position. Sorting by word
  // and then by position puts all keywords that share a first word into one contiguous run.
  for (std::size_t k = 0; k < needles_.size(); ++k) by_first_word_.emplace_back(needles_[k][0], k);
  std::sort(by_first_word_.begin(), by_first_word_.end());
}

bool NormalizedKeywords::matches_normalized(std::string_view normalized) const {
  const std::vector<std::string_view> words = normalized_words(normalized);
  for (std::size_t i = 0; i < words.size(); ++i) {
    auto it = std::lower_bound(by_first_word_.begin(), by_first_word_.end(),
                               std::pair<std::string_view, std::size_t>(words[i], 0));
    for (; it != by_first_word_.end() && it->first == words[i]; ++it) {
      const auto& needle = needles_[it->second];
      // A keyword with more words than remain in the text from position i cannot match there.
      if (i + needle.size() > words.size()) continue;
      // The first word already matched through the index, so only the rest is compared. Example:
      // text words su, pago, con and the keyword "su pago" match at i = 0.
      if (std::equal(needle.begin() + 1, needle.end(), words.begin() + i + 1)) return true;
    }
  }
  return false;
}

bool NormalizedKeywords::matches(std::string_view text) const {
  // An empty list returns false without normalising the text.
  return !needles_.empty() && matches_normalized(normalize_for_keyword_match(text));
}

namespace {

// The constructor normalises these entries. As a result "sub-total" and "sub total" become the
// same two words, and "ctrl+" keeps its "+".
constexpr std::string_view kNeverProduct[] = {
    "subtotal",    "sub-total",   "sub total", "iva",       "impuesto",   "descuento", "total",
    "cambio",      "pago",        "efectivo",  "tarjeta",   "cliente",    "cajero",    "vendedor",
    "usuario",     "fecha",       "hora",      "folio",     "ticket",     "sucursal",  "buscar",
    "cobrar",      "cancelar",    "artículos", "articulos", "productos",  "cantidad",  "cant",
    "descripción", "descripcion", "precio",    "importe",   "existencia", "f1",        "f2",
    "f3",          "f4",          "f5",        "f6",        "f7",         "f8",        "f9",
    "f10",         "f11",         "f12",       "ctrl+",     "alt+",       "venta",     "ventas",
    "recibido",    "saldo",       "puntos",    "monedero",  "crédito",    "credito",   "abono",
    "apartado",    "pendiente"};
constexpr std::string_view kPaymentGeneric[] = {"cambio",   "su pago",  "pago con",
                                                "recibido", "paga con", "efectivo recibido"};
constexpr std::string_view kPaymentSicar[] = {
    "cambio",           "su pago",     "pago con", "recibido", "efectivo recibido",
    "importe recibido", "cobrar venta"};

}  // namespace

std::span<const std::string_view> never_product_keyword_list() {
  return kNeverProduct;
}

std::span<const std::string_view> payment_keyword_list(bool generic) {
  if (generic) return kPaymentGeneric;
  return kPaymentSicar;
}

const NormalizedKeywords& never_product_words() {
  // The list is built on the first call, and every later call returns the same object.
  static const NormalizedKeywords words(kNeverProduct);
  return words;
}

const NormalizedKeywords& payment_words(bool generic) {
  static const NormalizedKeywords generic_words(kPaymentGeneric);
  static const NormalizedKeywords sicar_words(kPaymentSicar);
  // Both lists are built on the first call, whichever flag is passed.
  return generic ? generic_words : sicar_words;
}

}  // namespace mercavo
