/*
 * Builds the two built-in parse profiles from fixed keyword lists. Both profiles take the same
 * stop words from shared_stop_words. The generic profile accepts many header spellings for each
 * column, while the other profile has one word per column and turns on three extra flags.
 */
#include "records/builtin_profiles.hpp"

namespace mercavo {

namespace {

// Words that end the product table; both built-in profiles share them.
std::vector<std::string> shared_stop_words() {
  // Both the accented and the unaccented spelling are listed.
  return {"notas",       "promociones", "monedero",  "descuento", "descuentos",
          "retenciones", "subtotal",    "iva",       "impuestos", "total",
          "cambio",      "efectivo",    "articulos", "artículos"};
}

}  // namespace

GridProfile build_generic_profile() {
  GridProfile p;
  p.name = "generic";
  p.qty_kw = {"cant", "cantidad", "cnt", "pzas", "piezas", "unid", "unidades"};
  p.desc_kw = {"descrip", "producto", "articulo", "artículo", "concepto", "nombre", "detalle"};
  p.price_kw = {"precio", "pu", "punit", "preciou", "precunit", "valor"};
  p.amount_kw = {"importe", "subtotal", "monto", "total", "imp"};
  p.total_kw = {"total", "apagar", "pagar"};
  p.stop_kw = shared_stop_words();
  return p;
}

GridProfile build_sicar_profile() {
  GridProfile p;
  p.name = "sicar";
  p.qty_kw = {"cant"};
  p.desc_kw = {"descrip"};
  p.price_kw = {"precio"};
  p.amount_kw = {"importe"};
  p.total_kw = {"total"};
  p.stop_kw = shared_stop_words();
  p.two_line = true;
  p.require_total = true;
  p.qty_sum = true;
  return p;
}

GridProfile parse_profile_for_program(std::string_view program) {
  // Only an exact, case-sensitive match selects the narrower profile; any other key, including an
  // empty one, gets the generic profile.
  return program == "sicar" ? build_sicar_profile() : build_generic_profile();
}

}  // namespace mercavo
