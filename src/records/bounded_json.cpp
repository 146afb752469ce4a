/*
 * Parses JSON text into a nlohmann tree while enforcing limits on bytes, depth and value count.
 * parse_bounded_json rejects text that is too long before parsing, then drives the library's SAX
 * parser with BoundedBuilder. The builder counts each event before forwarding it to the library's
 * DOM builder, and the first event past a limit returns false, which stops the parse. The error
 * text comes from the check that failed first.
 */
#include "records/bounded_json.hpp"

#include <fmt/format.h>

namespace mercavo {
namespace {

using json = nlohmann::json;

// The library's own tree builder behind a counter of depth and values: the first event past a
// limit stops the parse, so the tree never grows beyond it.
class BoundedBuilder {
 public:
  // Exceptions are turned off in the inner builder, so a bad token shows up as a false return
  // instead of a throw.
  BoundedBuilder(json& root, const JsonLimits& limits) : dom_(root, false), limits_(limits) {}

  std::string error;

  bool null() { return count() && dom_.null(); }
  bool boolean(bool v) { return count() && dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return count() && dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return count() && dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return count() && dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return count() && dom_.string(v); }
  bool binary(json::binary_t& v) { return count() && dom_.binary(v); }
  bool key(json::string_t& k) { return count() && dom_.key(k); }
  // A container counts as one value and one level, and its end event only lowers the depth.
  // Example: {"a":[1,2]} counts 5 values (the object, the key, the array and two numbers) and
  // reaches depth 2.
  bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& e) {
    // A limit message that was already written is kept rather than replaced.
    if (error.empty()) error = "no es JSON válido";
    return dom_.parse_error(position, last_token, e);
  }

 private:
  bool count() {
    if (++values_ <= limits_.max_values) return true;
    error = fmt::format("tiene más de {} valores", limits_.max_values);
    return false;
  }
  bool open() {
    if (!count()) return false;
    if (++depth_ <= limits_.max_depth) return true;
    error = fmt::format("anida más de {} niveles", limits_.max_depth);
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  const JsonLimits& limits_;
  std::size_t values_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace

std::expected<json, std::string> parse_bounded_json(std::string_view text,
                                                    const JsonLimits& limits) {
  if (text.size() > limits.max_bytes) {
    return std::unexpected(fmt::format("pasa de {} bytes", limits.max_bytes));
  }
  json root;
  BoundedBuilder builder(root, limits);
  // In strict mode, anything after the value other than white space is an error.
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                  /*strict=*/true);
  if (!ok) {
    return std::unexpected(builder.error.empty() ? std::string("no es JSON válido")
                                                 : builder.error);
  }
  return root;
}

}  // namespace mercavo
