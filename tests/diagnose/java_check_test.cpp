// The Java Access Bridge check on scripted files, processes and runtime.

#include <gtest/gtest.h>

#include "diagnose/java_check.hpp"
#include "diagnosis_fixture.hpp"

namespace mercavo {
namespace {

using platform::FakeWindow;
using platform::WindowHandle;

constexpr WindowHandle kWindow{7};
const std::string kHome = "/opt/sicar/jre";
const std::string kExe = kHome + "/bin/javaw.exe";

// A PE file of the given machine.
std::string pe_file(std::uint16_t machine) {
  std::string b(0x100, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  b[0x3C] = static_cast<char>(0x80);
  b.replace(0x80, 4, std::string("PE\0\0", 4));
  b[0x84] = static_cast<char>(machine & 0xFF);
  b[0x85] = static_cast<char>(machine >> 8);
  return b;
}

struct JavaCheckTest : ::testing::Test {
  testing::DiagnosisFakes f;
  JavaCheckTest() {
    FakeWindow w;
    w.handle = kWindow;
    w.title = "SICAR";
    w.pid = 42;
    f.desktop.set_windows({w});
    f.processes.set_image_path(42, kExe);
    f.files.put(kExe, pe_file(0x8664));
    f.environment.unset("USERPROFILE");
    f.environment.unset("HOME");
  }
  JavaCheck run() {
    DiagnosisServices s = f.services();
    return check_java_access_bridge(s, kWindow);
  }
};

TEST_F(JavaCheckTest, ReleaseFileVersionWithoutStartingJava) {
  f.files.put(kHome + "/release", "IMPLEMENTOR=\"Eclipse\"\r\nJAVA_VERSION=\"17.0.2\"\r\n");
  f.loader.add_file(kHome + "/bin/java.exe");
  const JavaCheck c = run();
  EXPECT_EQ(c.pid, 42u);
  EXPECT_EQ(c.exe, kExe);
  EXPECT_EQ(c.bits, 64u);
  EXPECT_EQ(c.java_home, kHome);
  EXPECT_EQ(c.version, "17.0.2");
  EXPECT_EQ(c.version_source, "archivo release");
  EXPECT_TRUE(f.children.requests().empty());
  EXPECT_TRUE(c.errors.empty());
}

TEST_F(JavaCheckTest, VersionFromTheRuntimeWhenThereIsNoReleaseFile) {
  f.loader.add_file(kHome + "/bin/java.exe");
  platform::ChildResult java8;
  java8.exit_code = 0;
  java8.err = "  java version \"1.8.0_281\"  \nJava(TM) SE Runtime Environment\n";
  f.children.set_answer(kHome + "/bin/java.exe", java8);
  JavaCheck c = run();
  EXPECT_EQ(c.version, "java version \"1.8.0_281\"");
  EXPECT_EQ(c.version_source, "java -version");
  ASSERT_EQ(f.children.requests().size(), 1u);
  EXPECT_EQ(f.children.requests()[0].args, std::vector<std::string>{"-version"});

  // A runtime that does not answer in time leaves the version unknown.
  f.children.set_time_out(kHome + "/bin/java.exe");
  c = run();
  EXPECT_FALSE(c.version);
  EXPECT_FALSE(c.version_source);
  EXPECT_EQ(f.children.requests().back().time_limit, std::chrono::milliseconds(10'000));
}

TEST_F(JavaCheckTest, RecommendationByBridgeStateToolAndWordSize) {
  const std::string enabled =
      "Java Access Bridge ya está activado. Si el sistema sigue sin ver el "
      "texto, cierra y vuelve a abrir el programa.";
  const std::string no_tool =
      "Este Java no trae jabswitch.exe (Java 7u6 o anterior, o un Java recortado). Se "
      "necesitaría instalar Java Access Bridge; consúltalo con Norvale. Mientras tanto se usa la "
      "lectura de la pantalla.";
  // 32-bit runtime, bridge enabled in the user's file.
  f.files.put(kExe, pe_file(0x014C));
  f.environment.set("USERPROFILE", "/home/cajero");
  f.files.put("/home/cajero/.accessibility.properties",
              "# ajustes\nassistive_technologies=com.sun.java.accessibility.AccessBridge\n");
  JavaCheck c = run();
  EXPECT_EQ(c.bits, 32u);
  EXPECT_TRUE(c.enabled);
  EXPECT_EQ(c.accessibility_properties, "/home/cajero/.accessibility.properties");
  EXPECT_EQ(c.recommendation, enabled + " Nota: es un Java de 32 bits.");

  // The line commented out counts for nothing; the tool is there.
  f.files.put(kExe, pe_file(0x8664));
  f.files.put("/home/cajero/.accessibility.properties",
              "#assistive_technologies=com.sun.java.accessibility.AccessBridge\n");
  f.loader.add_file(kHome + "/bin/jabswitch.exe");
  c = run();
  EXPECT_FALSE(c.enabled);
  EXPECT_EQ(c.jabswitch, kHome + "/bin/jabswitch.exe");
  EXPECT_EQ(c.recommendation,
            "Para que el sistema lea el texto del programa: en una terminal ejecuta \"" + kHome +
                "/bin/jabswitch.exe\" -enable y luego cierra y vuelve a abrir el programa. Hazlo "
                "solo si Norvale te lo indica.");
}

TEST_F(JavaCheckTest, NoToolAndTheRuntimesOwnPropertiesFileWins) {
  f.environment.set("USERPROFILE", "/home/cajero");
  f.files.put("/home/cajero/.accessibility.properties", "assistive_technologies=AccessBridge\n");
  f.files.put(kHome + "/lib/accessibility.properties", "screen_magnifier_present=true\n");
  const JavaCheck c = run();
  EXPECT_TRUE(c.enabled);  // stays set once a file had the line
  EXPECT_EQ(c.accessibility_properties, kHome + "/lib/accessibility.properties");
  EXPECT_FALSE(c.jabswitch);
}

TEST_F(JavaCheckTest, BridgeLibrariesFolderByFolder) {
  f.environment.set("SystemRoot", "/win");
  f.loader.add_file(kHome + "/bin/JavaAccessBridge-64.dll");
  f.loader.add_file(kHome + "/bin/WindowsAccessBridge-64.dll");
  f.loader.add_file("/win/System32/WindowsAccessBridge-64.dll");
  f.loader.add_file("/win/SysWOW64/WindowsAccessBridge-32.dll");
  f.loader.add_file("C:\\Windows/System32/WindowsAccessBridge.dll");  // not the folder in use
  const JavaCheck c = run();
  EXPECT_EQ(c.bridge_dlls, (std::vector<std::string>{kHome + "/bin/WindowsAccessBridge-64.dll",
                                                     kHome + "/bin/JavaAccessBridge-64.dll",
                                                     "/win/System32/WindowsAccessBridge-64.dll",
                                                     "/win/SysWOW64/WindowsAccessBridge-32.dll"}));
}

TEST_F(JavaCheckTest, AProcessWhosePathCannotBeReadStopsTheCheck) {
  f.processes.set_image_path(
      42, std::unexpected(std::string("OpenProcess: Permission denied (0x80070005)")));
  const JavaCheck c = run();
  EXPECT_EQ(c.errors, std::vector<std::string>{"OpenProcess: Permission denied (0x80070005)"});
  EXPECT_EQ(c.recommendation,
            "No se pudo ubicar el Java del programa. Manda este informe a Norvale.");
  EXPECT_FALSE(c.exe);
  EXPECT_FALSE(c.java_home);
  EXPECT_EQ(c.bits, 0u);
  EXPECT_FALSE(c.enabled);
}

TEST(JavaCheckPieces, ExecutableBits) {
  EXPECT_EQ(executable_bits(pe_file(0x014C)), 32u);
  EXPECT_EQ(executable_bits(pe_file(0x8664)), 64u);
  EXPECT_EQ(executable_bits(pe_file(0xAA64)), 64u);
  EXPECT_EQ(executable_bits(pe_file(0x0200)), 0u);
  EXPECT_EQ(executable_bits(std::string("\x7F"
                                        "ELF\x02",
                                        5)),
            64u);
  EXPECT_EQ(executable_bits(std::string("\x7F"
                                        "ELF\x01",
                                        5)),
            32u);
  EXPECT_EQ(executable_bits("MZ"), 0u);
  std::string far = pe_file(0x8664);
  far[0x3C] = static_cast<char>(0xFC);  // header offset past the end
  EXPECT_EQ(executable_bits(far), 0u);
}

TEST(JavaCheckPieces, ReleaseFileAndPropertiesLines) {
  EXPECT_EQ(release_file_version("JAVA_VERSION=\"1.8.0_281\"\n"), "1.8.0_281");
  EXPECT_EQ(release_file_version("X=1\r\nJAVA_VERSION=\"17.0.2\"\r\n"), "17.0.2");
  EXPECT_EQ(release_file_version("JAVA_VERSION=\n"), "");  // 13 bytes: taken, empty
  EXPECT_EQ(release_file_version("java_version=\"17\"\n"), std::nullopt);
  EXPECT_TRUE(properties_enable_bridge("  assistive_technologies=AccessBridge  \n"));
  EXPECT_FALSE(properties_enable_bridge("assistive_technologies=accessbridge\n"));
  EXPECT_FALSE(properties_enable_bridge("#assistive_technologies=AccessBridge\n"));
  EXPECT_FALSE(properties_enable_bridge("assistive_technologies\n"));
}

}  // namespace
}  // namespace mercavo
