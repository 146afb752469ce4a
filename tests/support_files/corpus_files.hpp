// The generated corpora kept in the repository: one JSON file per seed describing what was drawn
// or printed, and how much of them the sanitizer builds read.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace mercavo::test {

// Every entry must be read exactly. Under the sanitizers every fourth is read and the carts are
// not compared: they look for memory and thread faults, which the subset shows as well, and the
// code they build reads the same pixels with other rounding.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kCorpusStep = 4;
inline constexpr bool kCompareCorpusCarts = false;
#else
inline constexpr int kCorpusStep = 1;
inline constexpr bool kCompareCorpusCarts = true;
#endif

struct CorpusEntry {
  int seed = 0;
  std::filesystem::path file;
  nlohmann::json sale;  // discarded when the file is missing or no JSON
};

// "{prefix}-{seed}.json" in `folder`.
inline CorpusEntry load_corpus_entry(const std::filesystem::path& folder, const std::string& prefix,
                                     int seed) {
  CorpusEntry entry{seed, folder / (prefix + "-" + std::to_string(seed) + ".json"), {}};
  std::ifstream in(entry.file);
  entry.sale = nlohmann::json::parse(in, nullptr, false);
  return entry;
}

inline std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace mercavo::test
