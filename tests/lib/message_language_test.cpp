// The system's messages that error texts quote follow the user's language, and nothing else
// does: the program started with a Spanish locale says "No existe el fichero o el directorio",
// while numbers and character classes stay in the C locale. The Spanish locale is made by the
// tests from the system's locale sources (package locales) into the build folder, once.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/message_language.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo {
namespace {

namespace fs = std::filesystem;

// The folder holding es_MX.UTF-8, made on first use; an error text when it cannot be made.
std::expected<fs::path, std::string> spanish_locales() {
  const fs::path folder = MERCAVO_TEST_LOCALES;
  const fs::path made = folder / "es_MX.UTF-8";
  if (fs::exists(made / "LC_MESSAGES" / "SYS_LC_MESSAGES")) return folder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Made aside and renamed into place, so that tests running at once never see half a locale.
  const fs::path aside = folder / ("es_MX.UTF-8." + std::to_string(::getpid()));
  platform::ChildRequest make;
  make.program = "localedef";
  make.args = {"-i", "es_MX", "-f", "UTF-8", aside.string()};
  make.time_limit = std::chrono::minutes(2);
  const auto result = platform::system_child_processes().run(make);
  if (!result || result->exit_code != 0) {
    fs::remove_all(aside, ec);
    return std::unexpected(result ? result->err : result.error());
  }
  fs::rename(aside, made, ec);
  fs::remove_all(aside, ec);  // another test put its copy in place first
  return folder;
}

class MessageLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = spanish_locales();
    ASSERT_TRUE(folder) << "no se pudo hacer el locale es_MX.UTF-8 (paquete locales): "
                        << folder.error();
    locales_ = *folder;
  }

  // What the program prints, started with only `language` in the environment's locale
  // variables.
  std::string run(const std::vector<std::string>& language, const std::vector<std::string>& args) {
    platform::ChildRequest request;
    request.program = "env";
    request.args = {"-u",          "LC_ALL",   "-u",
                    "LC_MESSAGES", "-u",       "LANG",
                    "-u",          "LANGUAGE", "LOCPATH=" + locales_.string()};
    request.args.insert(request.args.end(), language.begin(), language.end());
    request.args.push_back(MERCAVO_CONNECTOR_EXE);
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.time_limit = std::chrono::minutes(2);
    const auto result = platform::system_child_processes().run(request);
    if (!result) return result.error();
    return result->out;
  }

  fs::path locales_;
};

TEST_F(MessageLanguage, SystemErrorTextsFollowTheLanguageOfTheEnvironment) {
  testing::TempFolder folder;
  fs::create_symlink("vuelta", folder / "vuelta");  // a link to itself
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

// Sets environment variables for the life of the object, then puts the old values back.
class EnvironmentChange {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvironmentChange() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first, it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(MessageLanguage, OnlyTheMessagesTakeTheLanguageNotNumbersNorCharacters) {
  {
    EnvironmentChange environment;
    environment.set("LOCPATH", locales_.string());
    environment.set("LC_ALL", "es_MX.UTF-8");  // asks for every category at once
    platform::use_environment_message_language();
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "es_MX.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "C");
    EXPECT_STREQ(std::strerror(ELOOP), "Demasiados niveles de enlaces simbólicos");
  }
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace mercavo
