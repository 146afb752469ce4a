#pragma once
// The one JSON form in which the live sale leaves the computer: sent to the backend as
// `p_state` and, without `seq`, to the tablet. Members in ascending key order.

#include <cstddef>
#include <cstdint>

#include "records/json_value.hpp"
#include "records/sale.hpp"

namespace mercavo {

// Longer sales are still followed whole inside the engine; only this form is cut.
inline constexpr std::size_t kPushedItemsMax = 200;
inline constexpr std::size_t kPushedNameChars = 120;

// {"items":[{"amount_cents","name","price_cents","qty"}...],"items_complete","seq","status",
// "ticket_ref","total_cents"}: at most the first 200 items, names cut to 120 code points, a
// quantity that is not finite and an absent price as null. Never fails.
JsonValue build_push_state(const SaleSnapshot& sale, std::uint64_t seq);

}  // namespace mercavo
