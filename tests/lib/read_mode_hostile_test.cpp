// The program itself, started with "--read", on the roads a shop's PC can take it down: text
// that is not UTF-8 on the command line, short-lived processes around it, a damaged data folder.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

std::string output_of(test::ChildProcess& program) {
  std::string out;
  while (auto line = program.read_line(60s)) out += *line + "\n";
  return out;
}

TEST(ReadModeHostile, TextThatIsNotUtf8ComesOutAsReplacementCharacters) {
  auto program =
      test::ChildProcess::start({MERCAVO_CONNECTOR_EXE, "--read", "title:caja\xff\xc3"}, "");
  ASSERT_TRUE(program.has_value()) << program.error();
  const std::string out = output_of(**program);
  // The whole output is valid JSON text (a strict reader refuses stray bytes).
  const nlohmann::json read = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(read.is_discarded()) << out;
  EXPECT_EQ(read["program"], "title:caja\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(out.find('\xff'), std::string::npos);
}

}  // namespace
}  // namespace mercavo
