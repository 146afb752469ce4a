// Decoding raw ESC/POS jobs: a typical 3 KB receipt (text, code page, barcode) from bytes to a
// cart, and a 2 MiB job (the capture's limit) of receipts with a bit-image logo each, from
// bytes to lines and the stacked picture.

#include <benchmark/benchmark.h>

#include "cart_parse/cart_parser.hpp"
#include "escpos/escpos_raster.hpp"
#include "escpos/escpos_text.hpp"
#include "spool/print_capture.hpp"
#include "support_files/receipt_builder.hpp"

namespace {

void typical_receipt(benchmark::State& state) {
  const std::string receipt = mercavo::test::sample_receipt("A-10234", 60);
  for (auto _ : state) {
    auto text = mercavo::decode_escpos_text(receipt);
    auto image = mercavo::extract_escpos_raster(receipt);
    auto cart = mercavo::parse_cart_rows(text.lines, true);
    benchmark::DoNotOptimize(cart);
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * receipt.size()));
  state.counters["bytes"] = static_cast<double>(receipt.size());
}
BENCHMARK(typical_receipt);

void two_mib_job(benchmark::State& state) {
  mercavo::BgraImage logo{std::vector<std::uint8_t>(384 * 48 * 4, 255), 384, 48};
  for (std::size_t i = 0; i < logo.pixels.size(); i += 4 * 7) logo.pixels[i] = logo.pixels[i + 1] = logo.pixels[i + 2] = 0;
  mercavo::test::EscposBuilder one;
  one.bit_image(logo);
  const std::string receipt = one.data() + mercavo::test::sample_receipt("A-1", 40);
  std::string job;
  while (job.size() + receipt.size() <= mercavo::kSpoolDataLimit) job += receipt;
  for (auto _ : state) {
    auto text = mercavo::decode_escpos_text(job);
    auto image = mercavo::extract_escpos_raster(job);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * job.size()));
  state.counters["bytes"] = static_cast<double>(job.size());
}
BENCHMARK(two_mib_job)->Unit(benchmark::kMillisecond);

}  // namespace
