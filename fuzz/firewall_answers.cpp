// What the firewall tools print (an nftables ruleset, ufw's status and configuration,
// firewalld's zones and rich rules) is read, never trusted: any text gives an answer, and the
// changes built from a ruleset are always one JSON object of commands for nft.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "fuzz_input.hpp"
#include "lan/firewall_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using mercavo::fuzzing::check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto lets_in = mercavo::nft_ruleset_lets_ports_in(text);
  const auto changes = mercavo::nft_ruleset_changes(text);
  check(lets_in.has_value() == changes.has_value());
  if (changes && !changes->empty()) {
    const auto commands = nlohmann::json::parse(*changes, nullptr, false);
    check(commands.is_object() && commands.contains("nftables") &&
          commands["nftables"].is_array() && !commands["nftables"].empty());
  }
  (void)mercavo::ufw_config_enabled(text);
  check(!mercavo::ufw_status_lists_the_rules(text) || mercavo::ufw_status_active(text));
  for (const auto& zone : mercavo::firewalld_zone_names(text)) check(!zone.empty());
  (void)mercavo::firewalld_lists_the_rules(text);
  return 0;
}
