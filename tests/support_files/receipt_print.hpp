#pragma once
// Receipts of the generated corpus (pos-corpus --receipts) drawn as a POS program draws a ticket
// it prints as a picture, and turned into the bytes the printer is sent: ESC/POS bit images (one
// raster, raster bands or ESC * bands, black where the picture is darker than the receipt's
// darkness) or an EMF spool file whose page is one bitmap (black and white or grey).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/bgra_image.hpp"
#include "records/cart.hpp"

namespace mercavo::test {

// The receipt drawn on white at its paper's width in dots: smooth in grey, or without smoothing
// where its print is drawn straight into one bit.
BgraImage draw_receipt(const nlohmann::json& receipt);

// The print job: the receipt drawn and printed as its "printing" says.
std::string receipt_print_job(const nlohmann::json& receipt);

// What differs between a read cart and the sale a receipt shows (items with name, quantity,
// unit price and amount; total; folio); empty when the read is exact.
std::string receipt_cart_differences(const Cart& cart, const nlohmann::json& expected);

}  // namespace mercavo::test
