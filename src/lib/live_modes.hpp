#pragma once
// The command-line modes that run the live engine: pairing (--link), one test sale (--test-sale)
// and the connector without a window (--serve, --serve-test-sale).

#include <expected>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/processes.hpp"

namespace mercavo {

// True, after printing the refusal, when another process runs under this program's executable
// file name (compared lower-cased); the checking process itself never counts.
bool check_already_running(std::ostream& out,
                           platform::Processes& processes = platform::system_processes());

// config.json's document from the outcome of reading it: none for a read error or a text that is
// not exactly one JSON value.
std::optional<nlohmann::json> parse_config_bytes(
    const std::expected<std::string, std::string>& read);

void run_link_mode(std::ostream& out, const std::string& code);
void run_test_sale_mode(std::ostream& out);
// Runs until the process is ended; returns only after a refusal or without a data folder.
void run_headless_mode(std::ostream& out, bool with_test_sales);

}  // namespace mercavo
