// Reading incidents.json. The parsed tree keeps every member as written, a key given twice
// included, because a known field given twice must be refused rather than silently taking one
// of the two values.
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/incidents.hpp"

namespace mercavo {
namespace {

// The file nests four levels (array, incident, log, log line); unknown members may nest a little
// deeper, but nothing of the program's own goes near this limit.
constexpr std::size_t kMaxDepth = 64;
// An incident the program writes holds about a hundred values (twenty log lines of four); one far
// larger is damage, refused before it costs more memory.
constexpr std::size_t kMaxValuesPerElement = 20'000;
// The program keeps at most a hundred incidents; a list ten times as long is damage too.
constexpr std::size_t kMaxElements = 1'000;

struct Node {
  enum class Kind { Null, Bool, Int, Uint, Float, Text, Array, Object };
  Kind kind = Kind::Null;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string text = {};
  std::vector<Node> items = {};
  std::vector<std::pair<std::string, Node>> members = {};
};

std::string found(const Node& n);

// Builds a Node tree from the reader's events, refusing nesting deeper than kMaxDepth and more
// than kMaxValuesPerElement values in one tree. With an element reader set, the text must be one
// array, and each of its elements is handed over as soon as it is complete and then dropped, so
// a wrong element stops the reading at once and only one element's tree is ever held.
class TreeBuilder {
 public:
  using json = nlohmann::json;
  using ElementReader = std::function<std::optional<std::string>(Node&&)>;

  TreeBuilder() = default;
  explicit TreeBuilder(ElementReader read_element) : read_element_(std::move(read_element)) {}

  Node root;
  std::string error;

  bool null() { return put(Node{}); }
  bool boolean(bool v) {
    Node n{.kind = Node::Kind::Bool};
    n.b = v;
    return put(std::move(n));
  }
  bool number_integer(json::number_integer_t v) {
    Node n{.kind = Node::Kind::Int};
    n.i = v;
    return put(std::move(n));
  }
  bool number_unsigned(json::number_unsigned_t v) {
    Node n{.kind = Node::Kind::Uint};
    n.u = v;
    return put(std::move(n));
  }
  bool number_float(json::number_float_t v, const json::string_t&) {
    Node n{.kind = Node::Kind::Float};
    n.d = v;
    return put(std::move(n));
  }
  bool string(json::string_t& v) {
    Node n{.kind = Node::Kind::Text};
    n.text = std::move(v);
    return put(std::move(n));
  }
  bool binary(json::binary_t&) { return put(Node{}); }
  bool start_object(std::size_t) { return open(Node::Kind::Object); }
  bool key(json::string_t& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Node::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    error = fmt::format("el texto no es JSON válido (byte {})", position);
    return false;
  }

 private:
  // Places a value where the reader stands; returns the node's address inside the tree. Only
  // the last element of each open container can be open itself, so the addresses on the stack
  // stay valid until their container closes.
  Node* place(Node n) {
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node* parent = stack_.back();
    if (parent->kind == Node::Kind::Array) {
      parent->items.push_back(std::move(n));
      return &parent->items.back();
    }
    parent->members.emplace_back(std::move(pending_key_), std::move(n));
    return &parent->members.back().second;
  }
  bool streaming() const { return static_cast<bool>(read_element_); }
  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }
  // Counts one more value of the tree being built.
  bool count() {
    if (++values_ <= kMaxValuesPerElement) return true;
    return fail("el texto tiene un elemento demasiado grande");
  }
  // Hands a finished element of the top-level array over.
  bool deliver(Node n) {
    values_ = 0;
    if (++elements_ > kMaxElements) {
      return fail(fmt::format("el texto tiene más de {} elementos", kMaxElements));
    }
    if (auto err = read_element_(std::move(n))) return fail(std::move(*err));
    return true;
  }
  bool put(Node n) {
    if (!count()) return false;
    if (streaming() && stack_.empty()) return fail(invalid_sequence(found(n)));
    if (streaming() && stack_.size() == 1) return deliver(std::move(n));
    place(std::move(n));
    return true;
  }
  bool open(Node::Kind kind) {
    if (!count()) return false;
    if (stack_.size() >= kMaxDepth) return fail("el texto anida demasiados niveles");
    if (streaming() && stack_.empty() && kind != Node::Kind::Array) {
      return fail(invalid_sequence("map"));
    }
    stack_.push_back(place(Node{.kind = kind}));
    return true;
  }
  bool close() {
    stack_.pop_back();
    if (!streaming() || stack_.size() != 1) return true;
    Node element = std::move(root.items.back());
    root.items.pop_back();
    return deliver(std::move(element));
  }
  static std::string invalid_sequence(std::string_view what) {
    return fmt::format("invalid type: {}, expected a sequence", what);
  }

  ElementReader read_element_;
  std::vector<Node*> stack_;
  std::string pending_key_;
  std::size_t values_ = 0;
  std::size_t elements_ = 0;
};

bool run_parse(std::string_view text, TreeBuilder& builder) {
  return nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                   nlohmann::json::input_format_t::json,
                                   /*strict=*/true);
}

std::expected<Node, std::string> parse_tree(std::string_view text) {
  TreeBuilder builder;
  if (!run_parse(text, builder)) {
    return std::unexpected(builder.error.empty() ? std::string("el texto no es JSON válido")
                                                 : builder.error);
  }
  return std::move(builder.root);
}

// What a value is, in the reader's words: "invalid type: {found}, expected {what}".
std::string found(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null:
      return "null";
    case Node::Kind::Bool:
      return fmt::format("boolean `{}`", n.b);
    case Node::Kind::Int:
      return fmt::format("integer `{}`", n.i);
    case Node::Kind::Uint:
      return fmt::format("integer `{}`", n.u);
    case Node::Kind::Float:
      return fmt::format("floating point `{}`", n.d);
    case Node::Kind::Text:
      return fmt::format("string {:?}", n.text);
    case Node::Kind::Array:
      return "sequence";
    case Node::Kind::Object:
      return "map";
  }
  return "value";
}

std::unexpected<std::string> invalid_type(const Node& n, std::string_view expected) {
  return std::unexpected(fmt::format("invalid type: {}, expected {}", found(n), expected));
}

using Error = std::unexpected<std::string>;

std::expected<std::string, std::string> read_text(const Node& n) {
  if (n.kind != Node::Kind::Text) return invalid_type(n, "a string");
  return n.text;
}

std::expected<std::optional<std::string>, std::string> read_optional_text(const Node& n) {
  if (n.kind == Node::Kind::Null) return std::nullopt;
  if (n.kind != Node::Kind::Text) return invalid_type(n, "a string");
  return n.text;
}

std::expected<bool, std::string> read_bool(const Node& n) {
  if (n.kind != Node::Kind::Bool) return invalid_type(n, "a boolean");
  return n.b;
}

std::expected<std::uint32_t, std::string> read_u32(const Node& n) {
  if (n.kind == Node::Kind::Uint) {
    if (n.u > std::numeric_limits<std::uint32_t>::max()) {
      return Error(fmt::format("invalid value: integer `{}`, expected u32", n.u));
    }
    return static_cast<std::uint32_t>(n.u);
  }
  if (n.kind == Node::Kind::Int) {
    if (n.i < 0) return Error(fmt::format("invalid value: integer `{}`, expected u32", n.i));
    return static_cast<std::uint32_t>(n.i);  // "-0"
  }
  return invalid_type(n, "u32");
}

std::expected<TextMap, std::string> read_text_map(const Node& n) {
  if (n.kind != Node::Kind::Object) return invalid_type(n, "a map");
  TextMap map;
  for (const auto& [key, value] : n.members) {
    auto text = read_text(value);
    if (!text) return Error(text.error());
    map[key] = std::move(*text);  // a key given twice keeps its last value
  }
  return map;
}

// Reads a record's fields from an object (any order, unknown keys skipped, a known key twice
// refused, every required key present) or from an array of exactly `keys.size()` values.
// `read_field(index, node)` reads one field; `optional_index` may be missing (none: all required).
template <std::size_t N, typename ReadField>
std::optional<std::string> read_record(const Node& n, const std::array<std::string_view, N>& keys,
                                       std::string_view record,
                                       std::optional<std::size_t> optional_index,
                                       ReadField read_field) {
  if (n.kind == Node::Kind::Array) {
    if (n.items.size() < N) {
      return fmt::format("invalid length {}, expected {} with {} elements", n.items.size(), record,
                         N);
    }
    if (n.items.size() > N) {
      return fmt::format("invalid length {}, expected fewer elements in array", n.items.size());
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (auto err = read_field(i, n.items[i])) return err;
    }
    return std::nullopt;
  }
  if (n.kind != Node::Kind::Object)
    return fmt::format("invalid type: {}, expected {}", found(n), record);
  std::array<bool, N> seen{};
  for (const auto& [key, value] : n.members) {
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) continue;
    const auto index = static_cast<std::size_t>(it - keys.begin());
    if (seen[index]) return fmt::format("duplicate field `{}`", key);
    seen[index] = true;
    if (auto err = read_field(index, value)) return err;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i] && optional_index != i) return fmt::format("missing field `{}`", keys[i]);
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 3> kLogLineKeys = {"at", "level", "text"};
constexpr std::array<std::string_view, 12> kIncidentKeys = {
    "folio", "code",  "title",    "human",   "reason",      "context",
    "log",   "count", "first_at", "last_at", "resolved_at", "sent"};

std::expected<LogLine, std::string> read_log_line(const Node& n) {
  LogLine line;
  std::string* fields[] = {&line.at, &line.level, &line.text};
  auto err = read_record(n, kLogLineKeys, "struct LogLine", std::nullopt,
                         [&](std::size_t i, const Node& v) -> std::optional<std::string> {
                           auto text = read_text(v);
                           if (!text) return text.error();
                           *fields[i] = std::move(*text);
                           return std::nullopt;
                         });
  if (err) return Error(*err);
  return line;
}

std::optional<std::string> read_incident_field(Incident& inc, std::size_t index, const Node& v) {
  auto take_text = [&](std::string& out) -> std::optional<std::string> {
    auto text = read_text(v);
    if (!text) return text.error();
    out = std::move(*text);
    return std::nullopt;
  };
  switch (index) {
    case 0:
      return take_text(inc.folio);
    case 1:
      return take_text(inc.code);
    case 2:
      return take_text(inc.title);
    case 3:
      return take_text(inc.human);
    case 4:
      return take_text(inc.reason);
    case 5: {
      auto map = read_text_map(v);
      if (!map) return map.error();
      inc.context = std::move(*map);
      return std::nullopt;
    }
    case 6: {
      if (v.kind != Node::Kind::Array) return invalid_type(v, "a sequence").error();
      inc.log.clear();
      for (const Node& item : v.items) {
        auto line = read_log_line(item);
        if (!line) return line.error();
        inc.log.push_back(std::move(*line));
      }
      return std::nullopt;
    }
    case 7: {
      auto count = read_u32(v);
      if (!count) return count.error();
      inc.count = *count;
      return std::nullopt;
    }
    case 8:
      return take_text(inc.first_at);
    case 9:
      return take_text(inc.last_at);
    case 10: {
      auto at = read_optional_text(v);
      if (!at) return at.error();
      inc.resolved_at = std::move(*at);
      return std::nullopt;
    }
    case 11: {
      auto sent = read_bool(v);
      if (!sent) return sent.error();
      inc.sent = *sent;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::expected<Incident, std::string> read_incident(const Node& n) {
  Incident inc;
  auto err =
      read_record(n, kIncidentKeys, "struct Incident", std::size_t{10},
                  [&](std::size_t i, const Node& v) { return read_incident_field(inc, i, v); });
  if (err) return Error(*err);
  return inc;
}

}  // namespace

std::expected<std::vector<Incident>, std::string> read_incidents_text(std::string_view text) {
  std::vector<Incident> out;
  TreeBuilder builder([&](Node&& item) -> std::optional<std::string> {
    auto incident = read_incident(item);
    if (!incident) return incident.error();
    out.push_back(std::move(*incident));
    return std::nullopt;
  });
  if (!run_parse(text, builder)) {
    return Error(builder.error.empty() ? std::string("el texto no es JSON válido") : builder.error);
  }
  return out;
}

std::expected<LogLine, std::string> read_log_line_text(std::string_view text) {
  auto root = parse_tree(text);
  if (!root) return Error(root.error());
  return read_log_line(*root);
}

}  // namespace mercavo
