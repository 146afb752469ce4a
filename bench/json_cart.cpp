// Writing a 100-item cart: compact and pretty text straight into the buffer, and the value form.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "records/cart_json.hpp"

namespace {

// Prices are in cents and rise by 37 per item: item 2 costs 1324, and with quantity 2.0 its total
// is 2648.
mercavo::Cart hundred_item_cart() {
  mercavo::Cart cart;
  for (int i = 0; i < 100; ++i) {
    const std::int64_t price = 1250 + 37 * i;
    // Every third item, starting with item 0, has quantity 1.5, which gives 34 such items; the
    // other 66 have 2.0.
    const double qty = (i % 3 == 0) ? 1.5 : 2.0;
    // Names carry quotes and an accented letter, so the writer has to escape characters and write
    // non-ASCII text.
    cart.items.push_back({fmt::format("Producto de prueba número {} \"grande\"", i), qty, price,
                          static_cast<std::int64_t>(static_cast<double>(price) * qty)});
    // Every fourth item has no code; the others pad the index to five digits, so item 7 becomes
    // "7501000007".
    cart.codes.push_back(i % 4 == 0 ? std::nullopt
                                    : std::optional<std::string>(fmt::format("75010{:05}", i)));
  }
  // The total is fixed rather than summed from the items; qty_sum matches them: 34 * 1.5 + 66 *
  // 2.0 = 183.
  cart.total_cents = 123456;
  cart.folio = "A-0001";
  cart.qty_sum = 183.0;
  return cart;
}

void write_text(benchmark::State& state, mercavo::JsonStyle style) {
  const mercavo::Cart cart = hundred_item_cart();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new writer is made in each iteration, so the growth of its buffer is part of the timing.
    mercavo::JsonWriter w(style);
    w.begin_object();
    mercavo::write_cart_json(w, "cart", &cart);
    w.end_object();
    // Only the last iteration's size is kept; every iteration writes the same cart, so they all
    // have the same size.
    bytes = w.text().size();
    benchmark::DoNotOptimize(w.text().data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_CartCompact(benchmark::State& state) {
  write_text(state, mercavo::JsonStyle::Compact);
}
void BM_CartPretty(benchmark::State& state) {
  write_text(state, mercavo::JsonStyle::Pretty);
}

// Building and then printing, compared with BuildOnly below, separates the cost of printing the
// value form.
void BM_CartValueFormBuildAndPrint(benchmark::State& state) {
  const mercavo::Cart cart = hundred_item_cart();
  for (auto _ : state) {
    const std::string text = mercavo::cart_to_json(cart).to_compact();
    benchmark::DoNotOptimize(text.data());
  }
}

void BM_CartValueFormBuildOnly(benchmark::State& state) {
  const mercavo::Cart cart = hundred_item_cart();
  for (auto _ : state) {
    mercavo::JsonValue v = mercavo::cart_to_json(cart);
    benchmark::DoNotOptimize(&v);
  }
}

}  // namespace

BENCHMARK(BM_CartCompact);
BENCHMARK(BM_CartPretty);
BENCHMARK(BM_CartValueFormBuildAndPrint);
BENCHMARK(BM_CartValueFormBuildOnly);
