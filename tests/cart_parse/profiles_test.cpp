/*
 * Checks the two built-in grid profiles and how a program key picks one. The generic profile has
 * several keywords per column with all three flags off. The sicar profile has one keyword per
 * column with two_line, require_total and qty_sum on. Both share the same 14 stop words, and
 * neither starts with a learned layout.
 */
#include "records/builtin_profiles.hpp"

#include <gtest/gtest.h>

namespace mercavo {
namespace {

using Words = std::vector<std::string>;

TEST(Profiles, GenericHoldsItsKeywordListsInOrder) {
  const GridProfile p = build_generic_profile();
  EXPECT_EQ(p.name, "generic");
  EXPECT_EQ(p.qty_kw, (Words{"cant", "cantidad", "cnt", "pzas", "piezas", "unid", "unidades"}));
  EXPECT_EQ(p.desc_kw, (Words{"descrip", "producto", "articulo", "artículo", "concepto", "nombre",
                              "detalle"}));
  EXPECT_EQ(p.price_kw, (Words{"precio", "pu", "punit", "preciou", "precunit", "valor"}));
  EXPECT_EQ(p.amount_kw, (Words{"importe", "subtotal", "monto", "total", "imp"}));
  EXPECT_EQ(p.total_kw, (Words{"total", "apagar", "pagar"}));
  EXPECT_EQ(p.stop_kw, (Words{"notas", "promociones", "monedero", "descuento", "descuentos",
                              "retenciones", "subtotal", "iva", "impuestos", "total", "cambio",
                              "efectivo", "articulos", "artículos"}));
  EXPECT_FALSE(p.two_line);
  EXPECT_FALSE(p.require_total);
  EXPECT_FALSE(p.qty_sum);
  EXPECT_FALSE(p.learned.has_value());
}

TEST(Profiles, SicarHasSingleKeywordsFlagsAndTheSharedStopWords) {
  const GridProfile p = build_sicar_profile();
  EXPECT_EQ(p.name, "sicar");
  EXPECT_EQ(p.qty_kw, Words{"cant"});
  EXPECT_EQ(p.desc_kw, Words{"descrip"});
  EXPECT_EQ(p.price_kw, Words{"precio"});
  EXPECT_EQ(p.amount_kw, Words{"importe"});
  EXPECT_EQ(p.total_kw, Words{"total"});
  // The stop words are compared with the generic list, so a change to one must appear in both.
  EXPECT_EQ(p.stop_kw, build_generic_profile().stop_kw);
  EXPECT_EQ(p.stop_kw.size(), 14u);
  EXPECT_TRUE(p.two_line);
  EXPECT_TRUE(p.require_total);
  EXPECT_TRUE(p.qty_sum);
  EXPECT_FALSE(p.learned.has_value());
}

TEST(Profiles, ProgramKeyIsComparedExactly) {
  // Only the exact key "sicar" selects the sicar profile. Other case, a leading space, an empty
  // key or an unknown program all fall back to generic.
  EXPECT_EQ(parse_profile_for_program("sicar").name, "sicar");
  EXPECT_EQ(parse_profile_for_program("Sicar").name, "generic");
  EXPECT_EQ(parse_profile_for_program("SICAR").name, "generic");
  EXPECT_EQ(parse_profile_for_program(" sicar").name, "generic");
  EXPECT_EQ(parse_profile_for_program("").name, "generic");
  EXPECT_EQ(parse_profile_for_program("eleventa").name, "generic");
}

}  // namespace
}  // namespace mercavo
