#include "cart_parse/cart_words.hpp"

#include "cart_parse/keywords.hpp"

namespace mercavo {

NormalizedKeywords::NormalizedKeywords(std::initializer_list<std::string_view> keywords) {
  for (std::string_view keyword : keywords) {
    std::string needle = normalize_for_keyword_match(keyword);
    if (needle != " ") needles_.push_back(std::move(needle));  // no word: matches nothing
  }
}

bool NormalizedKeywords::matches_normalized(std::string_view normalized) const {
  for (const auto& needle : needles_) {
    if (normalized.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

bool NormalizedKeywords::matches(std::string_view text) const {
  return !needles_.empty() && matches_normalized(normalize_for_keyword_match(text));
}

const NormalizedKeywords& never_product_words() {
  static const NormalizedKeywords words{
      "subtotal",    "sub-total",   "sub total", "iva",       "impuesto",   "descuento", "total",
      "cambio",      "pago",        "efectivo",  "tarjeta",   "cliente",    "cajero",    "vendedor",
      "usuario",     "fecha",       "hora",      "folio",     "ticket",     "sucursal",  "buscar",
      "cobrar",      "cancelar",    "artículos", "articulos", "productos",  "cantidad",  "cant",
      "descripción", "descripcion", "precio",    "importe",   "existencia", "f1",        "f2",
      "f3",          "f4",          "f5",        "f6",        "f7",         "f8",        "f9",
      "f10",         "f11",         "f12",       "ctrl+",     "alt+",       "venta",     "ventas",
      "recibido",    "saldo",       "puntos",    "monedero",  "crédito",    "credito",   "abono",
      "apartado",    "pendiente"};
  return words;
}

const NormalizedKeywords& payment_words(bool generic) {
  static const NormalizedKeywords generic_words{"cambio",   "su pago",  "pago con",
                                                "recibido", "paga con", "efectivo recibido"};
  static const NormalizedKeywords sicar_words{
      "cambio",           "su pago",     "pago con", "recibido", "efectivo recibido",
      "importe recibido", "cobrar venta"};
  return generic ? generic_words : sicar_words;
}

}  // namespace mercavo
