// The program itself, started with "--read", reads the simulated SICAR window on a private X
// server and prints the read.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

// Everything the program prints until it ends.
std::string output_of(test::ChildProcess& program) {
  std::string out;
  while (auto line = program.read_line(120s)) out += *line + "\n";
  return out;
}

TEST(ReadModeOnX, PrintsTheReadOfTheSicarWindow) {
  auto server = test::Xvfb::start();
  ASSERT_TRUE(server.has_value()) << server.error();
  test::ScratchFolder scratch;
  const test::FakeSale sale = test::sample_sale();
  auto pos = test::FakePosWindow::start(**server, scratch.path() / "venta.json", sale);
  ASSERT_TRUE(pos.has_value()) << pos.error();

  auto program = test::ChildProcess::start({MERCAVO_CONNECTOR_EXE, "--read"}, (*server)->display());
  ASSERT_TRUE(program.has_value()) << program.error();
  const std::string out = output_of(**program);
  ASSERT_FALSE(out.empty());
  const nlohmann::json read = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(read.is_discarded()) << out;
  EXPECT_EQ(read["program"], "sicar");
  EXPECT_EQ(read["window"], sale.title);
  EXPECT_EQ(read["method"], "OCR · captura printwindow");
  EXPECT_TRUE(read["paused"].is_null()) << out;
  ASSERT_TRUE(read["cart"].is_object()) << out;
  EXPECT_EQ(read["cart"]["total_cents"], 26250);
  EXPECT_EQ(read["cart"]["items"].size(), sale.items.size());
}

TEST(ReadModeOnX, SaysWhichWindowIsMissing) {
  auto server = test::Xvfb::start();
  ASSERT_TRUE(server.has_value()) << server.error();
  auto program = test::ChildProcess::start({MERCAVO_CONNECTOR_EXE, "--read", "eleventa"},
                                           (*server)->display());
  ASSERT_TRUE(program.has_value()) << program.error();
  const nlohmann::json read = nlohmann::json::parse(output_of(**program));
  EXPECT_EQ(read["error"],
            "No se encontró la ventana de eleventa. Deja el programa abierto y visible.");
  EXPECT_TRUE(read["paused"].is_null());
}

}  // namespace
}  // namespace mercavo
