// Feeds arbitrary bytes as the argument object of a command call: every argument form must give
// a value or the invalid-args text, never crash; a parse profile that reads must write back to a
// profile that reads the same; the calibration answer's writer takes any value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/calibration_command_family.hpp"
#include "commands/command_args.hpp"
#include "fuzz_input.hpp"
#include "records/profile_json.hpp"

namespace {

using mercavo::fuzzing::check;

template <class T>
void check_failure_text(const std::expected<T, std::string>& got, std::string_view key) {
  if (got) return;
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `fuzz`: ";
  check(got.error().starts_with(prefix));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const mercavo::CommandArgs args("fuzz", mercavo::CommandPayload(text));
  check_failure_text(args.text("code"), "code");
  check_failure_text(args.optional_text("program"), "program");
  check_failure_text(args.optional_number("fx"), "fx");
  check_failure_text(args.text_map("context"), "context");
  check_failure_text(args.any_value("config"), "config");
  const auto profile = args.parse_profile("profile");
  check_failure_text(profile, "profile");
  if (profile) {
    const mercavo::JsonValue value = mercavo::grid_profile_to_json(*profile);
    const std::string written = mercavo::calibration_answer_text(value);
    auto back = mercavo::read_grid_profile_text(written);
    check(back.has_value());
    check(mercavo::grid_profile_to_json(*back) == value);
  }
  return 0;
}
