// The system's messages that error texts quote follow the user's language, and nothing else
// does: the program started with a Spanish locale (made by the test from the system's locale
// sources into a folder of its own) says "No existe el fichero o el directorio", and its numbers
// and JSON are those it gives in the C locale.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo {
namespace {

class MessageLanguage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    locales_ = std::make_unique<testing::TempFolder>();
    platform::ChildRequest make;
    make.program = "localedef";
    make.args = {"-i", "es_MX", "-f", "UTF-8", (*locales_ / "es_MX.UTF-8").string()};
    make.time_limit = std::chrono::minutes(2);
    const auto made = platform::system_child_processes().run(make);
    made_ = made && made->exit_code == 0;
    if (!made_) why_ = made ? made->err : made.error();
  }
  static void TearDownTestSuite() { locales_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(made_) << "no se pudo hacer el locale es_MX.UTF-8 (paquete locales): " << why_;
  }

  // What the program prints, started with only `language` in the environment's locale
  // variables.
  static std::string run(const std::vector<std::string>& language,
                         const std::vector<std::string>& args) {
    platform::ChildRequest request;
    request.program = "env";
    request.args = {"-u",
                    "LC_ALL",
                    "-u",
                    "LC_MESSAGES",
                    "-u",
                    "LC_NUMERIC",
                    "-u",
                    "LANG",
                    "-u",
                    "LANGUAGE",
                    "LOCPATH=" + locales_->path().string()};
    request.args.insert(request.args.end(), language.begin(), language.end());
    request.args.push_back(MERCAVO_CONNECTOR_EXE);
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.time_limit = std::chrono::minutes(2);
    const auto result = platform::system_child_processes().run(request);
    if (!result) return result.error();
    return result->out;
  }

  static inline std::unique_ptr<testing::TempFolder> locales_;
  static inline bool made_ = false;
  static inline std::string why_;
};

TEST_F(MessageLanguage, SystemErrorTextsFollowTheLanguageOfTheEnvironment) {
  testing::TempFolder folder;
  std::filesystem::create_symlink("vuelta", folder / "vuelta");  // a link to itself
  const std::string missing = "/no/existe/venta.png";
  const std::string loop = (folder / "vuelta").string();
  struct Case {
    std::vector<std::string> language;
    std::string path;
    std::string printed;
  };
  const Case cases[] = {
      {{"LANG=es_MX.UTF-8"}, missing, "Falló: No existe el fichero o el directorio (os error 2)\n"},
      {{"LANG=es_MX.UTF-8"},
       loop,
       "Falló: Demasiados niveles de enlaces simbólicos (os error 40)\n"},
      {{"LC_MESSAGES=es_MX.UTF-8"},
       missing,
       "Falló: No existe el fichero o el directorio (os error 2)\n"},
      {{"LC_ALL=es_MX.UTF-8", "LC_MESSAGES=C"},
       missing,
       "Falló: No existe el fichero o el directorio (os error 2)\n"},
      {{"LANG=es_MX.UTF-8", "LC_MESSAGES=C"},
       missing,
       "Falló: No such file or directory (os error 2)\n"},
      {{}, missing, "Falló: No such file or directory (os error 2)\n"},
      {{"LANG=xx_XX.UTF-8"}, missing, "Falló: No such file or directory (os error 2)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.language, {"--ocr-image", c.path}), c.printed)
        << (c.language.empty() ? "" : c.language[0]);
  }
}

TEST_F(MessageLanguage, NumbersAndJsonStayAsInTheCLocale) {
  const std::vector<std::string> read = {
      "--ocr-image", std::string(MERCAVO_SAMPLES_DIR) + "/venta-sicar.png", "sicar"};
  // The reading's own duration differs from run to run.
  const auto without_time = [](std::string out) {
    const std::string key = "\"ms\": ";
    if (const auto at = out.find(key); at != std::string::npos) {
      const auto digits = out.find_first_not_of("0123456789", at + key.size());
      out.replace(at + key.size(), digits - at - key.size(), "0");
    }
    return out;
  };
  const std::string plain = without_time(run({}, read));
  ASSERT_NE(plain.find("\"total_cents\": 30570"), std::string::npos) << plain;
  ASSERT_NE(plain.find("\"qty\": 0.75"), std::string::npos) << plain;  // a decimal point
  EXPECT_EQ(without_time(run({"LC_ALL=es_MX.UTF-8"}, read)), plain);
}

}  // namespace
}  // namespace mercavo
