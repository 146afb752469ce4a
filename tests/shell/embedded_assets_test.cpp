// The embedded web interface: whatever the page's build folder held when the program was built
// is served whole by its exact path, with its type, and the recorded script hash is the served
// script's.

#include "shell/embedded_assets.hpp"

#include <glib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "shell/app_context.hpp"

namespace mercavo {
namespace {

namespace fs = std::filesystem;

// The page's build folder, given to the test as a compile-time macro; the embedded files are
// compared against it.
const fs::path kPageDir = MERCAVO_EMBEDDED_PAGE_DIR;

// Reads the file's bytes in binary mode so nothing is translated.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Computes the script hash in the quoted 'sha256-<base64>' form of a content security policy, with
// GLib, over the exact bytes.
std::string sha256_hash(const std::string& content) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(content.data()),
                    static_cast<gssize>(content.size()));
  // A SHA-256 digest is 32 bytes; length goes in as the buffer size and comes back as the
  // digest's.
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  // GLib allocates the base64 text, so it is copied into the result before g_free.
  gchar* base64 = g_base64_encode(digest, length);
  std::string hash = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return hash;
}

// The value of each src and href attribute in one tag's attribute text.
std::vector<std::pair<std::string, std::string>> link_attributes(std::string_view attributes) {
  // Scans name=value pairs: blanks are skipped, a name runs to a blank or '=', and a quoted value
  // runs to its matching quote. For ' src="/a.js" defer' it returns (src, /a.js); defer has no '='
  // and is passed over.
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  // The slash counts as a blank so a self-closing tag's final / is passed over between attributes.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/'; };
  while (i < attributes.size()) {
    while (i < attributes.size() && blank(attributes[i])) ++i;
    const std::size_t name_start = i;
    while (i < attributes.size() && !blank(attributes[i]) && attributes[i] != '=') ++i;
    const std::string name(attributes.substr(name_start, i - name_start));
    if (i >= attributes.size() || attributes[i] != '=') continue;
    ++i;
    std::string value;
    if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
      const char quote = attributes[i++];
      // An unclosed quote takes the rest of the text; i then passes the end and the loop stops.
      const std::size_t end = std::min(attributes.find(quote, i), attributes.size());
      value = attributes.substr(i, end - i);
      i = end + 1;
    } else {
      const std::size_t begin = i;
      while (i < attributes.size() && !blank(attributes[i])) ++i;
      value = attributes.substr(begin, i - begin);
    }
    if (name == "src" || name == "href") out.emplace_back(name, value);
  }
  return out;
}

// The paths from the page's root of every src and href of index.html that point into the page,
// each with whether it is a script.
std::vector<std::pair<std::string, bool>> page_references(const std::string& html) {
  // Each tag runs from a '<' to the next '>'; its name ends at the first blank or slash, and the
  // rest is read for src and href.
  std::vector<std::pair<std::string, bool>> out;
  for (std::size_t open = html.find('<'); open != std::string::npos;
       open = html.find('<', open + 1)) {
    const std::size_t close = html.find('>', open);
    if (close == std::string::npos) break;
    const std::string_view tag = std::string_view(html).substr(open + 1, close - open - 1);
    const std::size_t name_end = std::min(tag.find_first_of(" \t\n\r/"), tag.size());
    const std::string_view name = tag.substr(0, name_end);
    for (auto [attribute, value] : link_attributes(tag.substr(name_end))) {
      if (value.find(':') != std::string::npos || value.starts_with("//") ||
          value.starts_with("#")) {
        continue;  // another origin, data:, or a place in the page
      }
      // Query and fragment are dropped and the path is made root-based, so ./assets/app.js?v=2
      // becomes /assets/app.js and assets/x.css becomes /assets/x.css.
      value = value.substr(0, value.find_first_of("?#"));
      if (value.starts_with("./")) value.erase(0, 1);
      if (!value.starts_with("/")) value.insert(0, "/");
      // Only a script tag's src counts as a script, so a link href to a .js file is checked but
      // not hashed.
      out.emplace_back(value, name == "script" && attribute == "src");
    }
  }
  return out;
}

// Maps each extension to the type it must be served with; any other extension must be served as
// application/octet-stream.
std::string expected_type(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html"},        {".js", "text/javascript"},
      {".css", "text/css"},          {".png", "image/png"},
      {".svg", "image/svg+xml"},     {".ico", "image/x-icon"},
      {".json", "application/json"}, {".webmanifest", "application/manifest+json"},
      {".woff2", "font/woff2"}};
  const auto it = types.find(fs::path(path).extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

TEST(EmbeddedAssets, EveryFileOfThePageFolderIsServedWholeWithItsType) {
  const EmbeddedAssets& assets = embedded_ui_assets();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kPageDir)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = "/" + fs::relative(entry.path(), kPageDir).generic_string();
    // Files whose names start with a dot are neither checked nor counted.
    if (fs::path(path).filename().string().starts_with(".")) continue;
    ++files;
    const EmbeddedAsset* asset = find_asset(assets, path);
    ASSERT_NE(asset, nullptr) << path;
    auto served = decompress_asset(*asset);
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(*served, read_file(entry.path())) << path;
    EXPECT_EQ(asset->content_type, expected_type(path)) << path;
    // The stored form may be at most 16 bytes larger than the file it serves.
    EXPECT_LE(asset->stored.size(), asset->served_size + 16) << path;
  }
  // Equal counts mean nothing is embedded beyond the folder's files.
  EXPECT_EQ(assets.files.size(), files);
}

TEST(EmbeddedAssets, EverythingIndexHtmlLoadsIsServedAndTheScriptHashesAreTheScripts) {
  const EmbeddedAssets& assets = embedded_ui_assets();
  const auto references = page_references(read_file(kPageDir / "index.html"));
  std::vector<std::string> script_hashes;
  for (const auto& [path, script] : references) {
    const EmbeddedAsset* asset = find_asset(assets, path);
    ASSERT_NE(asset, nullptr) << path;
    auto served = decompress_asset(*asset);
    ASSERT_TRUE(served);
    EXPECT_EQ(*served, read_file(kPageDir / path.substr(1))) << path;
    EXPECT_EQ(asset->content_type, expected_type(path)) << path;
    if (script) script_hashes.push_back(sha256_hash(*served));
  }
  ASSERT_FALSE(script_hashes.empty()) << "index.html loads no script";
  // The recorded hashes must be the served scripts' hashes in the order index.html loads them, and
  // the application context must carry the same list.
  EXPECT_EQ(std::vector<std::string>(assets.script_hashes.begin(), assets.script_hashes.end()),
            script_hashes);
  const AppContext context = build_app_context(assets, embedded_program_icon_png());
  EXPECT_EQ(context.script_hashes, script_hashes);
}

TEST(EmbeddedAssets, TheRootIsThePageAndLookupsAreByExactPath) {
  const EmbeddedAssets& assets = embedded_ui_assets();
  const EmbeddedAsset* page = find_asset(assets, "/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->content_type, "text/html");
  // The root, with or without its slash, resolves to the same index page entry.
  EXPECT_EQ(find_asset(assets, "/"), page);
  EXPECT_EQ(find_asset(assets, ""), page);
  // Lookups do no normalising: a missing leading slash, a trailing slash, other case, a query or a
  // doubled slash all miss.
  for (const char* missing : {"index.html", "/index.html/", "/INDEX.HTML", "/index.htm",
                              "/index.html?x=1", "//index.html", "/assets", "/no-existe.js"}) {
    EXPECT_EQ(find_asset(assets, missing), nullptr) << missing;
  }
}

TEST(EmbeddedAssets, ADamagedStoredFileSaysSoInsteadOfServingPartOfIt) {
  const std::uint8_t garbage[] = {0x1b, 0xff, 0x00, 0x42};
  // Arbitrary bytes recorded as decompressing to 100 bytes.
  const EmbeddedAsset damaged{"/assets/x.js", "text/javascript", garbage, 100};
  auto served = decompress_asset(damaged);
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), "el archivo /assets/x.js de la interfaz está dañado");

  // Stored bytes that decompress to another size than recorded are damaged too.
  const EmbeddedAsset& real = *find_asset(embedded_ui_assets(), "/");
  // A copy of the real page entry that differs only in its recorded size.
  EmbeddedAsset resized = real;
  resized.served_size += 1;
  EXPECT_FALSE(decompress_asset(resized));
}

}  // namespace
}  // namespace mercavo
