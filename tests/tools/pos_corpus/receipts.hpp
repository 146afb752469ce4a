#pragma once
// Receipts printed as pictures, one per seed: what to draw, how it is printed, and the sale it
// shows.

#include <cstdint>

#include <nlohmann/json.hpp>

namespace corpus {

nlohmann::json make_receipt(std::uint64_t seed);

}  // namespace corpus
