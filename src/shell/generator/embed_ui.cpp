// Build tool: turns the page's build folder and the program's icon into the C++ source of the
// embedded asset table. Every file of the folder is stored Brotli-compressed under its path from
// the folder's root; every script that index.html loads gets its SHA-256 hash recorded.
//
//   embed_ui <page folder> <icon.png> <output.cpp>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/asset_types.hpp"

namespace {

namespace fs = std::filesystem;

// One file of the page folder. The path starts with a slash and uses forward separators from the
// folder root, and the content holds the file's raw bytes.
struct PageFile {
  std::string path;  // "/assets/index-….js"
  std::string content;
};

// Reads the whole file in binary mode. Returns none if the file cannot be opened or a read error
// occurs; an empty file gives an empty string, not none.
std::optional<std::string> read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

// Compresses at maximum quality, with a mode hint taken from the content type. Text types, SVG and
// every application/ type use text mode, font/ types use font mode, and the rest use generic.
// Returns an empty string when the encoder fails.
std::string compress(const std::string& content, std::string_view type) {
  BrotliEncoderMode mode = BROTLI_MODE_GENERIC;
  if (type.starts_with("text/") || type == "image/svg+xml" || type.starts_with("application/")) {
    mode = BROTLI_MODE_TEXT;
  } else if (type.starts_with("font/")) {
    mode = BROTLI_MODE_FONT;
  }
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  // If the bound function reports zero, a fallback buffer lets the encoder still try; the encoder
  // fails if that buffer is too small.
  if (size == 0) size = content.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, content.size(),
                             reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return {};
  }
  // The buffer is cut down to the size the encoder actually wrote.
  out.resize(size);
  return out;
}

// Builds a content security policy source from the SHA-256 digest in base64. For example, 32
// digest bytes give 4*((32+2)/3) = 44 characters. The extra byte is room for the terminator
// EVP_EncodeBlock writes, and the resize to its returned count drops it.
std::string script_hash(const std::string& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                      static_cast<int>(length));
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

// Lowercases ASCII letters only, independent of locale, and maps one char to exactly one char.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of attribute `name` inside one tag's text (after its name), or none.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  // Each pass skips spaces and slashes and reads a name up to =, a space, > or /. It lowercases
  // the name, then reads an optional quoted or bare value; a name with no = gets an empty value.
  // For example, in ` type=module src="/a.js"` the first pass reads type and the second returns
  // /a.js.
  std::size_t i = 0;
  while (i < tag.size()) {
    while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/')) {
      ++i;
    }
    const std::size_t start = i;
    while (i < tag.size() && tag[i] != '=' && !std::isspace(static_cast<unsigned char>(tag[i])) &&
           tag[i] != '>' && tag[i] != '/') {
      ++i;
    }
    std::string key;
    for (std::size_t k = start; k < i; ++k) key += lower(tag[k]);
    // An empty name means the scan stopped on a lone = or >. Stepping past that character keeps
    // the loop from spinning on it.
    if (key.empty()) {
      ++i;
      continue;
    }
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    std::string value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const char quote = tag[i++];
        const std::size_t end = tag.find(quote, i);
        // A quote that is never closed takes the rest of the tag text as the value.
        value = std::string(tag.substr(i, end == std::string_view::npos ? tag.npos : end - i));
        i = end == std::string_view::npos ? tag.size() : end + 1;
      } else {
        const std::size_t begin = i;
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) &&
               tag[i] != '>') {
          ++i;
        }
        value = std::string(tag.substr(begin, i - begin));
      }
    }
    // The first attribute with the name wins. `name` must be lowercase, since keys are lowercased
    // before the comparison.
    if (key == name) return value;
  }
  return std::nullopt;
}

// The `src` of every <script> of the page, in order.
std::vector<std::string> script_sources(const std::string& html) {
  // Tags are searched in a lowercased copy. Because lower maps one char to one char, offsets in
  // the copy match the original html, so attribute values are cut from the original and keep their
  // case.
  std::string folded;
  for (char c : html) folded += lower(c);
  std::vector<std::string> out;
  for (std::size_t at = folded.find("<script"); at != std::string::npos;
       at = folded.find("<script", at + 1)) {
    // 7 is the length of "<script".
    const std::size_t name_end = at + 7;
    // A name followed by any other character, as in "<scripts", is not a script tag.
    if (name_end < folded.size() && !std::isspace(static_cast<unsigned char>(folded[name_end])) &&
        folded[name_end] != '>') {
      continue;  // <scripts…> or similar
    }
    const std::size_t close = folded.find('>', name_end);
    // A tag with no closing > ends the scan.
    if (close == std::string::npos) break;
    // Only the tag's text between its name and > is searched. Inline scripts without src add
    // nothing.
    if (auto src = attribute(std::string_view(html).substr(name_end, close - name_end), "src")) {
      out.push_back(*src);
    }
  }
  return out;
}

// A script's path from the page's root, or none for a script from elsewhere.
std::optional<std::string> page_path(std::string src) {
  // The query and fragment are cut first. For example, "./assets/a.js?v=2" becomes "./assets/a.js"
  // and then "/assets/a.js", and "a.js" becomes "/a.js".
  src = src.substr(0, src.find_first_of("?#"));
  // Any address with a scheme, or one starting with //, counts as coming from elsewhere.
  if (src.find("://") != std::string::npos || src.starts_with("//")) return std::nullopt;
  if (src.starts_with("./")) src.erase(0, 1);
  if (!src.starts_with("/")) src.insert(0, "/");
  return src;
}

// Writes a C++ string literal. Printable ASCII is kept as is. Quotes, backslashes, question marks
// (so no trigraph can form), control bytes and non-ASCII bytes become three-digit octal escapes,
// which cannot run into following digits the way a hex escape can.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

void write_bytes(std::ostream& out, std::string_view name, std::string_view bytes) {
  // Writes one constexpr byte array, twenty values to a line. Empty input gives an array of size
  // zero.
  out << "constexpr std::array<std::uint8_t, " << bytes.size() << "> " << name << "{";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  out << "\n};\n";
}

// Reports to stderr and returns 1 so main can return it as the exit status.
int fail(const std::string& text) {
  std::cerr << "embed_ui: " << text << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: embed_ui <page folder> <icon.png> <output.cpp>");
  const fs::path folder = argv[1];
  std::vector<PageFile> files;
  std::error_code ec;
  // An error from opening or advancing the listing ends the loop and is reported after it.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const fs::path relative = fs::relative(it->path(), folder);
    // Only the file's own name is checked, so a file inside a folder whose name starts with a dot
    // is still kept.
    if (relative.filename().string().starts_with(".")) continue;
    auto content = read_whole(it->path());
    if (!content) return fail("cannot read " + it->path().string());
    // generic_string gives forward slashes on every platform, the form find_asset is asked for.
    files.push_back({"/" + relative.generic_string(), std::move(*content)});
  }
  if (ec) return fail("cannot list " + folder.string() + ": " + ec.message());
  // Sorting puts the table in the path order that find_asset's binary search depends on.
  std::ranges::sort(files, {}, &PageFile::path);
  const auto index = std::ranges::find(files, "/index.html", &PageFile::path);
  if (index == files.end()) return fail(folder.string() + " has no index.html");

  std::vector<std::string> hashes;
  // Hashes follow the order of the scripts in index.html. A script listed twice is hashed twice.
  for (const std::string& src : script_sources(index->content)) {
    const auto path = page_path(src);
    // An external or missing script stops the build, because its hash cannot be taken from the
    // folder.
    if (!path) return fail("index.html loads a script from elsewhere: " + src);
    const auto script = std::ranges::find(files, *path, &PageFile::path);
    if (script == files.end()) return fail("index.html loads a missing script: " + src);
    hashes.push_back(script_hash(script->content));
  }
  const auto icon = read_whole(argv[2]);
  if (!icon) return fail(std::string("cannot read ") + argv[2]);

  std::ostringstream out;
  out << "// Generated by embed_ui from the page's build folder; not to be edited.\n"
         "#include <array>\n#include <cstdint>\n\n#include \"shell/embedded_assets.hpp\"\n\n"
         "namespace mercavo {\nnamespace {\n\n";
  // File i becomes the array kFile{i}. The table rows below refer to the same index, so both loops
  // must walk `files` in the same order.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string stored =
        compress(files[i].content, mercavo::content_type_for_path(files[i].path));
    // An empty result for non-empty content can only mean the compressor failed.
    if (stored.empty() && !files[i].content.empty())
      return fail("cannot compress " + files[i].path);
    write_bytes(out, "kFile" + std::to_string(i), stored);
  }
  write_bytes(out, "kIcon", *icon);
  out << "\nconstexpr std::array<EmbeddedAsset, " << files.size() << "> kFiles{{\n";
  // Each row stores the uncompressed size as the served size, which is what decompress_asset
  // checks.
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {" << literal(files[i].path) << ", "
        << literal(mercavo::content_type_for_path(files[i].path)) << ", kFile" << i << ", "
        << files[i].content.size() << "},\n";
  }
  out << "}};\n\nconstexpr std::array<std::string_view, " << hashes.size() << "> kScriptHashes{{";
  // A trailing comma is allowed in a braced initializer, so every hash gets one.
  for (const std::string& hash : hashes) out << literal(hash) << ", ";
  out << "}};\n\n}  // namespace\n\n"
         "const EmbeddedAssets& embedded_ui_assets() {\n"
         "  static const EmbeddedAssets assets{kFiles, kScriptHashes};\n  return assets;\n}\n\n"
         "std::span<const std::uint8_t> embedded_program_icon_png() { return kIcon; }\n\n"
         "}  // namespace mercavo\n";

  const fs::path target = argv[3];
  // The output is written to a side file and renamed over the target, so the target is only ever
  // replaced by complete output.
  const fs::path temporary = target.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    // A failed flush means the side file may be incomplete, so the run stops before the rename.
    if (!file.flush()) return fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, target, ec);
  if (ec) return fail("cannot write " + target.string() + ": " + ec.message());
  return 0;
}
