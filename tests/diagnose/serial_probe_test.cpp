// The serial-port probe: sysfs fixtures for the port list, pseudo-terminals for the open, a
// scripted port that never answers for the time limit.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "diagnose/serial_probe.hpp"
#include "platform/fake/fake_serial_ports.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A pseudo-terminal pair; the terminal side is not open until a test opens it.
class PtyPair {
 public:
  // grantpt and unlockpt must both succeed before the terminal side can be opened by its path. Any
  // failure aborts the whole test process, because every later step needs a usable terminal.
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) std::abort();
    // ptsname returns a pointer to static storage, so the path is copied into terminal_ at once,
    // before another pair is made.
    terminal_ = ::ptsname(master_);
  }
  // Only the master is closed here. The terminal side is opened and closed by the tests or by the
  // probe.
  ~PtyPair() { ::close(master_); }
  const std::string& terminal() const { return terminal_; }

 private:
  int master_ = -1;
  std::string terminal_;
};

// Owns one descriptor and closes it on destruction. A negative value from a failed open is kept so
// a test can check it through get(), and it is never closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A /sys/class/tty entry: `driver` names the driver link, `type` writes the UART type file.
void add_tty(const fs::path& sys, const std::string& name, const std::string& driver,
             std::optional<std::string> type = std::nullopt) {
  // Every entry gets a device folder, and that is what the port list goes by: tty1 in the first
  // test has no device folder and is not listed.
  const fs::path folder = sys / "class" / "tty" / name;
  fs::create_directories(folder / "device");
  // With an empty driver, device has no driver link. Otherwise the link points at
  // sys/bus/<driver>, whose last component is what a listed port reports as announced_by (ttyUSB0
  // gives ftdi_sio).
  if (!driver.empty()) {
    fs::create_directories(sys / "bus" / driver);
    fs::create_directory_symlink(sys / "bus" / driver, folder / "device" / "driver");
  }
  // The type file is written only when a type is given. Per the first test, "0" marks an empty
  // UART slot that is skipped and "4" one that is listed, while USB entries with no type file are
  // listed too.
  if (type) std::ofstream(folder / "type") << *type << "\n";
}

// Gives each test its own temporary sys and dev trees, and ports() builds the real port source
// over them.
struct Rig {
  testing::TempFolder root;
  // sys and dev are built from root, so root must stay declared before them: members are
  // initialised in declaration order.
  fs::path sys = root / "sys";
  fs::path dev = root / "dev";
  Rig() {
    fs::create_directories(sys / "class" / "tty");
    fs::create_directories(dev);
  }
  std::unique_ptr<platform::SerialPorts> ports() const {
    return platform::make_serial_ports(sys, dev);
  }
};

// ttyS2 comes before ttyS10, so numbers inside names compare by value and not as text. ttyS3 (type
// 0) and tty1 (no device) are dropped.
TEST(SerialPorts, ListsTheTtysWithADeviceInNameOrderAndSkipsEmptyUartSlots) {
  Rig rig;
  add_tty(rig.sys, "ttyUSB0", "ftdi_sio");
  add_tty(rig.sys, "ttyS10", "serial8250", "4");
  add_tty(rig.sys, "ttyS2", "serial8250", "4");
  add_tty(rig.sys, "ttyS3", "serial8250", "0");  // a slot with no UART behind it
  add_tty(rig.sys, "ttyACM0", "cdc_acm");
  fs::create_directories(rig.sys / "class" / "tty" / "tty1");  // a virtual console: no device
  // A newer kernel's layout: the tty's device is a generic serial-base port whose hardware
  // (two levels up) has the driver that names it.
  const fs::path hardware = rig.sys / "devices" / "pnp0" / "00:00";
  // The tty's own device has the generic serial-base "port" driver, and the driver link two levels
  // up ends in "serial". The expected "ttyS0 (serial)" shows that the name comes from the
  // hardware's driver.
  const fs::path port = hardware / "00:00:0" / "00:00:0.0";
  fs::create_directories(port);
  fs::create_directories(rig.sys / "bus" / "serial-base" / "drivers" / "port");
  fs::create_directories(rig.sys / "bus" / "pnp" / "drivers" / "serial");
  fs::create_directory_symlink(rig.sys / "bus" / "serial-base" / "drivers" / "port",
                               port / "driver");
  fs::create_directory_symlink(rig.sys / "bus" / "pnp" / "drivers" / "serial", hardware / "driver");
  fs::create_directories(rig.sys / "class" / "tty" / "ttyS0");
  // Here device is a symlink rather than a folder, and there is no type file, yet ttyS0 is still
  // listed.
  fs::create_directory_symlink(port, rig.sys / "class" / "tty" / "ttyS0" / "device");
  const auto list = rig.ports()->list_ports();
  std::vector<std::string> names;
  // Joining each port with its driver lets one vector compare check names, drivers and order
  // together.
  for (const auto& p : list) names.push_back(p.port + " (" + p.announced_by + ")");
  EXPECT_EQ(names,
            (std::vector<std::string>{"ttyACM0 (cdc_acm)", "ttyS0 (serial)", "ttyS2 (serial8250)",
                                      "ttyS10 (serial8250)", "ttyUSB0 (ftdi_sio)"}));
}

TEST(SerialPorts, NoTtyFolderGivesNoPorts) {
  testing::TempFolder root;
  // The root has no sys/class/tty folder at all, and the list comes back empty rather than
  // failing.
  EXPECT_TRUE(platform::make_serial_ports(root / "sys", root / "dev")->list_ports().empty());
}

TEST(SerialProbe, FreeBusyAndMissingPortsOnPseudoTerminals) {
  CallLanes lanes;
  Rig rig;
  PtyPair free_pair;
  PtyPair held_pair;
  PtyPair exclusive_pair;
  add_tty(rig.sys, "ttyS0", "serial8250", "4");  // no /dev node: unplugged
  add_tty(rig.sys, "ttyUSB0", "ftdi_sio");       // nobody has it open
  add_tty(rig.sys, "ttyUSB1", "ftdi_sio");       // held open by another holder
  add_tty(rig.sys, "ttyUSB2", "pl2303");         // held in exclusive mode
  fs::create_symlink(free_pair.terminal(), rig.dev / "ttyUSB0");
  fs::create_symlink(held_pair.terminal(), rig.dev / "ttyUSB1");
  fs::create_symlink(exclusive_pair.terminal(), rig.dev / "ttyUSB2");
  // The probe is expected to report this port "ocupado" just because another descriptor holds it
  // open.
  Fd held(::open(held_pair.terminal().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  Fd exclusive(::open(exclusive_pair.terminal().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(held.get(), 0);
  // TIOCEXCL puts the terminal in exclusive mode, so further opens by non-root processes fail with
  // EBUSY.
  ASSERT_EQ(::ioctl(exclusive.get(), TIOCEXCL), 0);

  auto ports = rig.ports();
  const SerialProbe probe = probe_serial_ports(*ports, platform::system_clock(), lanes);
  // com_ports keeps the list order and the "port (driver)" form, and com_status lines up with it
  // index by index.
  EXPECT_EQ(probe.com_ports, (std::vector<std::string>{"ttyS0 (serial8250)", "ttyUSB0 (ftdi_sio)",
                                                       "ttyUSB1 (ftdi_sio)", "ttyUSB2 (pl2303)"}));
  ASSERT_EQ(probe.com_status.size(), 4u);
  const std::string busy =
      "Otro programa lo tiene abierto (quizá el punto de venta manda al visor por aquí).";
  const std::vector<std::array<std::string, 3>> expected{
      {"ttyS0", "error", "No such file or directory (HRESULT 0x80070002)"},
      {"ttyUSB0", "libre", "Nadie lo está usando ahora."},
      {"ttyUSB1", "ocupado", busy},
      {"ttyUSB2", "ocupado", busy},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(probe.com_status[i].port, expected[i][0]);
    EXPECT_EQ(probe.com_status[i].status, expected[i][1]) << expected[i][0];
    EXPECT_EQ(probe.com_status[i].detail, expected[i][2]) << expected[i][0];
  }
  // The note lists each port with its status in probe order. No port was shown to reach the
  // display, so available stays false and no sample is taken.
  EXPECT_EQ(probe.display.note,
            "Hay puertos COM (ttyS0 error, ttyUSB0 libre, ttyUSB1 ocupado, ttyUSB2 ocupado). "
            "Falta confirmar si el programa manda al visor.");
  EXPECT_FALSE(probe.display.available);
  EXPECT_TRUE(probe.display.sample.empty());

  // The probe gave the free port back: it can be opened again, and was not left exclusive.
  Fd again(::open((rig.dev / "ttyUSB0").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(again.get(), 0);
  // The flag starts at 1, so reading 0 proves the ioctl actually wrote it and the probe left
  // exclusive mode off.
  int exclusive_mode = 1;
  ASSERT_EQ(::ioctl(again.get(), TIOCGEXCL, &exclusive_mode), 0);
  EXPECT_EQ(exclusive_mode, 0);
}

TEST(SerialProbe, NoPortsGiveTheNoDisplayNote) {
  CallLanes lanes;
  // A fake with no ports set lists nothing, which leads to the no-display note.
  platform::FakeSerialPorts ports;
  const SerialProbe probe = probe_serial_ports(ports, platform::system_clock(), lanes);
  EXPECT_TRUE(probe.com_ports.empty());
  EXPECT_TRUE(probe.com_status.empty());
  EXPECT_EQ(probe.display.note,
            "No hay puertos COM: no parece haber un visor de cliente conectado.");
}

TEST(SerialProbe, APortThatNeverAnswersIsGivenUpAtTheLimitAndTheOthersAreStillProbed) {
  CallLanes lanes;
  platform::FakeSerialPorts ports;
  platform::VirtualClock clock;
  ports.set_ports({{"ttyUSB0", "ftdi_sio"}, {"ttyS1", "serial8250"}});
  // block makes ttyUSB0's open hang until release(). The probe therefore runs on its own thread
  // while the test drives the virtual clock.
  ports.block("ttyUSB0");
  ports.set_outcome("ttyS1", {platform::SerialOpenResult::Status::busy, 0, {}});
  std::optional<SerialProbe> probe;
  std::thread runner([&] { probe = probe_serial_ports(ports, clock, lanes, 2000ms); });
  // Waiting until the probe sleeps on the clock makes sure the 2000 ms advance reaches a wait that
  // has already started, which is exactly the limit passed in.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(2000ms);
  runner.join();
  // The release comes after join. This shows the probe returned while ttyUSB0's open was still
  // blocked, and still went on to probe ttyS1.
  ports.release();
  ASSERT_EQ(probe->com_status.size(), 2u);
  EXPECT_EQ(probe->com_status[0].status, "error");
  EXPECT_EQ(probe->com_status[0].detail,
            "El puerto no respondió en 2000 ms; quizá el adaptador se quedó trabado.");
  EXPECT_EQ(probe->com_status[1].status, "ocupado");
  EXPECT_EQ(probe->display.note,
            "Hay puertos COM (ttyUSB0 error, ttyS1 ocupado). Falta confirmar si el programa "
            "manda al visor.");
  // The abandoned open ends on its own once the driver answers.
  for (int i = 0; i < 1000 && ports.finished_opens() < 2; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ports.finished_opens(), 2);
  while (lanes.lane("ttyUSB0").busy()) std::this_thread::sleep_for(1ms);  // its call is over
}

TEST(SerialProbe, AnyOtherOpenFailureCarriesTheSystemTextAndItsResultCode) {
  CallLanes lanes;
  platform::FakeSerialPorts ports;
  ports.set_ports({{"ttyS0", "serial8250"}});
  ports.set_outcome("ttyS0", {platform::SerialOpenResult::Status::failed, 13, "Permission denied"});
  const SerialProbe probe = probe_serial_ports(ports, platform::system_clock(), lanes);
  ASSERT_EQ(probe.com_status.size(), 1u);
  // Errno 13 is 0x0D, so the detail is the system text followed by HRESULT 0x8007000D.
  EXPECT_EQ(probe.com_status[0].detail, "Permission denied (HRESULT 0x8007000D)");
}

}  // namespace
}  // namespace mercavo
