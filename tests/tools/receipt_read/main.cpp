// receipt-read RECEIPT.json...: prints each generated receipt as its file says, decodes the print
// data as a captured job is decoded (raster images and EMF pages read by OCR), and compares the
// cart with the sale the receipt shows. One line a receipt, its differences and rows when it is
// not exact, and the count of exact carts at the end.
//
// With --save FOLDER the drawn receipts are written there as PNG files too.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "capture/png_writer.hpp"
#include "capture/screen_recognizer.hpp"
#include "cart_parse/cart_parser.hpp"
#include "platform/emf_player.hpp"
#include "spool/print_capture.hpp"
#include "support_files/receipt_print.hpp"

int main(int argc, char** argv) {
  using namespace mercavo;
  std::string save;
  int exact = 0, read = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--save" && i + 1 < argc) {
      save = argv[++i];
      continue;
    }
    std::ifstream in(arg);
    const nlohmann::json receipt = nlohmann::json::parse(in, nullptr, false);
    if (receipt.is_discarded()) {
      std::cerr << arg << ": not a receipt\n";
      return 2;
    }
    if (!save.empty()) {
      const std::string name = arg.substr(arg.find_last_of('/') + 1);
      (void)write_png_file(save + "/" + name.substr(0, name.size() - 5) + ".png",
                           test::draw_receipt(receipt));
    }
    std::vector<std::string> rows;
    for (const auto& row : receipt["rows"]) rows.push_back(row);
    const std::string fixture =
        test::receipt_cart_differences(parse_cart_rows(rows, true), receipt["expected"]);
    if (!fixture.empty()) std::cout << arg << ": FIXTURE its own rows give " << fixture << "\n";
    SpoolJob job;
    job.raw = test::receipt_print_job(receipt);
    const auto start = std::chrono::steady_clock::now();
    decode_spool_data(job, true, system_print_capture().recognizer, platform::system_emf_player());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    ++read;
    const std::string differences =
        job.cart ? test::receipt_cart_differences(*job.cart, receipt["expected"]) : "no cart";
    std::cout << arg << " (" << receipt["face"].dump() << " " << receipt["printing"] << ", "
              << receipt["paper"]["mm"] << " mm " << receipt["paper"]["dpi"] << " dpi, " << ms
              << " ms): " << (differences.empty() ? "exact" : differences) << "\n";
    if (differences.empty()) {
      ++exact;
    } else {
      for (const auto& line : job.lines) std::cout << "    | " << line << "\n";
      for (const auto& error : job.errors) std::cout << "    ! " << error << "\n";
    }
  }
  std::cout << "exact: " << exact << " of " << read << "\n";
  return 0;
}
