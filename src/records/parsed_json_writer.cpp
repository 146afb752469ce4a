/*
 * Replays a parsed nlohmann::json tree as calls on a JsonWriter, depth first. Containers become
 * begin/end pairs and scalars become single calls. On entry to each value the nesting depth is
 * checked, and after each value the writer's whole text is measured. Either failure stops the walk
 * and returns false.
 */
#include "records/parsed_json_writer.hpp"

#include <nlohmann/json.hpp>

namespace mercavo {
namespace {

// Writes v at nesting level `depth`, where 0 is the top value, and passes depth + 1 to each member
// and element. Returns whether the writer's text still fits max_bytes.
bool write_at(JsonWriter& w, const nlohmann::json& v, std::size_t max_bytes, std::size_t depth) {
  // Checked before anything is written, so the deepest value ever written sits at depth
  // kMaxWrittenDepth.
  if (depth > kMaxWrittenDepth) return false;
  switch (v.type()) {
    case nlohmann::json::value_t::object:
      w.begin_object();
      // nlohmann::json keeps object members in a std::map: ascending byte order of keys.
      for (const auto& [key, member] : v.items()) {
        w.key(key);
        // A failure below returns at once without end_object or end_array, leaving containers
        // open; this is why the caller must discard the text.
        if (!write_at(w, member, max_bytes, depth + 1)) return false;
      }
      w.end_object();
      break;
    case nlohmann::json::value_t::array:
      w.begin_array();
      for (const auto& element : v) {
        if (!write_at(w, element, max_bytes, depth + 1)) return false;
      }
      w.end_array();
      break;
    case nlohmann::json::value_t::string:
      w.text(v.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::boolean:
      w.boolean(v.get<bool>());
      break;
    case nlohmann::json::value_t::number_integer:
      w.i64(v.get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      w.u64(v.get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      w.f64(v.get<double>());
      break;
    default:  // null, and the binary and discarded kinds that parsed text never holds
      w.null();
      break;
  }
  // Measured only once the whole value is appended, so on false the text may already end past
  // max_bytes by that last value.
  return w.text().size() <= max_bytes;
}

}  // namespace

bool write_parsed_json(JsonWriter& writer, const nlohmann::json& value, std::size_t max_bytes) {
  return write_at(writer, value, max_bytes, 0);
}

}  // namespace mercavo
