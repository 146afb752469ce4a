#pragma once
// What the screen and receipt generators share: the seeded random numbers, the product words and
// the money and quantity texts.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corpus {

// splitmix64: the same numbers on every platform and library.
class Random {
 public:
  // The seed is mixed first: neighbouring seeds must not give shifted copies of one sequence.
  explicit Random(std::uint64_t seed) : state_(seed) { state_ = next() ^ 0xD1B54A32D192ED03ull; }
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A whole number in [lo, hi].
  int range(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(int percent) { return range(1, 100) <= percent; }
  template <typename T>
  const T& pick(const std::vector<T>& list) {
    return list[static_cast<std::size_t>(range(0, static_cast<int>(list.size()) - 1))];
  }

 private:
  std::uint64_t state_;
};

const std::vector<std::string> kProducts = {
    "Refresco de cola",
    "Agua natural",
    "Leche entera",
    "Pan de caja",
    "Huevo blanco",
    "Arroz súper extra",
    "Frijol negro",
    "Azúcar estándar",
    "Aceite vegetal",
    "Café soluble",
    "Galletas marías",
    "Atún en agua",
    "Jabón de tocador",
    "Detergente en polvo",
    "Papel higiénico",
    "Crema ácida",
    "Queso Oaxaca",
    "Jamón de pavo",
    "Chile serrano",
    "Limón con semilla",
    "Tortilla de harina",
    "Sopa de pasta",
    "Salsa picante",
    "Cereal de maíz",
    "Yogur de fresa",
    "Mantequilla",
    "Harina de trigo",
    "Puré de tomate",
    "Chocolate en polvo",
    "Servilletas",
    "Cloro",
    "Suavizante de telas",
    "Pasta dental",
    "Champú",
    "Desodorante",
    "Mayonesa",
    "Mostaza",
    "Avena",
    "Lentejas",
    "Garbanzo",
};
const std::vector<std::string> kSizesText = {"600 ml", "1 L",    "2 L",   "500 g",   "1 kg",
                                             "250 g",  "355 ml", "900 g", "12 pzas", "170 g"};
const std::vector<std::string> kBrands = {"La Costeña",  "Del Valle",  "San Marcos", "El Dorado",
                                          "Santa Clara", "La Moderna", "Doña María", "Don Julio"};
// Extra words that make a name long enough to wrap. None is a word that ends a sale table
// ("descuento", "total", "cambio"...): the table would rightly end there.
const std::vector<std::string> kLongTails = {
    "presentación familiar de temporada", "paquete económico de temporada",
    "empaque retornable edición especial", "bolsa resellable tamaño jumbo"};
const std::vector<std::string> kWeighed = {
    "Jamón de pavo", "Queso panela",   "Bistec de res", "Pechuga de pollo", "Plátano",
    "Jitomate",      "Cebolla blanca", "Manzana roja",  "Papa blanca",      "Naranja"};

// One line of a sale: a weighed product (a fifth of them) or a product with its size and brand,
// and its quantity in thousandths. The draws keep their order: every seed gives its own sale.
struct DrawnItem {
  bool weighed = false;
  std::string name;
  int thousandths = 1000;
};

inline DrawnItem draw_item(Random& r) {
  DrawnItem item;
  item.weighed = r.chance(20);
  if (item.weighed) {
    item.name = r.pick(kWeighed);
    item.thousandths = r.range(100, 2999);
    if (r.chance(30)) item.thousandths = item.thousandths / 250 * 250 + 250;
  } else {
    item.name = r.pick(kProducts);
    if (r.chance(60)) item.name += " " + r.pick(kSizesText);
    if (r.chance(25)) item.name += " " + r.pick(kBrands);
    item.thousandths = 1000 * (r.chance(55) ? 1 : r.range(2, 12));
  }
  return item;
}

struct Money {
  bool dollar = true;
  bool thousands = true;
  bool comma = false;  // decimal comma (and "." between thousands)
  bool space_after_dollar = false;
};

inline std::string money_text(std::int64_t cents, const Money& m) {
  const std::int64_t whole = cents / 100;
  const int frac = static_cast<int>(cents % 100);
  std::string digits = std::to_string(whole);
  if (m.thousands) {
    std::string grouped;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
      grouped.push_back(digits[static_cast<std::size_t>(i)]);
      const int left = n - 1 - i;
      if (left > 0 && left % 3 == 0) grouped.push_back(m.comma ? '.' : ',');
    }
    digits = grouped;
  }
  char cents_text[4];
  std::snprintf(cents_text, sizeof cents_text, "%02d", frac);
  std::string out = m.dollar ? (m.space_after_dollar ? "$ " : "$") : "";
  return out + digits + (m.comma ? "," : ".") + cents_text;
}

inline std::string qty_text(int thousandths, bool weighed, bool comma) {
  if (!weighed) return std::to_string(thousandths / 1000);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d%c%03d", thousandths / 1000, comma ? ',' : '.',
                thousandths % 1000);
  return buffer;
}

}  // namespace corpus
