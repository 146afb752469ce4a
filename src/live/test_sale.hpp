#pragma once
// The test sale: a short scripted sale (five products a second apart, paid with a ticket
// reference, the paid screen held, back to waiting), each state published and acknowledged by the
// backend before the next, so that the whole road to the tablet can be checked without the POS.

#include <expected>
#include <memory>
#include <string>

#include "records/sale.hpp"

namespace mercavo {

struct LiveShared;

// The five scripted lines: name, quantity, unit price, amount.
std::vector<CartItem> test_sale_items();

// Starts a test sale: on the calling thread with `inline_run` (returning its result), otherwise on
// a thread of its own (returning at once). Refuses without a link or while one runs.
std::expected<void, std::string> start_test_sale(std::shared_ptr<LiveShared> live, bool inline_run);

// Plays the script; the error text that stopped it, if any. Clears `test_running` at the end.
std::expected<void, std::string> play_test_sale(LiveShared& live);

// Publishes the state and waits, at most 8 s on the engine's clock, for the push loop's
// acknowledgement of it (or of a later state).
std::expected<void, std::string> publish_and_wait_push(LiveShared& live, SaleSnapshot state);

// The body of the test-sale thread.
void run_test_sale_thread(std::shared_ptr<LiveShared> live);

}  // namespace mercavo
