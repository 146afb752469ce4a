// Files and folders that every user reads and only their owner may change, and what the file
// system tells about who may change a path, on the real file system.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "file_checks.hpp"
#include "platform/file_system.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo::platform {
namespace {

using test::slurp;
using test::Umask;

using Kind = PathOwnership::Kind;

struct Stat {
  uid_t owner;
  mode_t mode;
};
Stat stat_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return {st.st_uid, st.st_mode & 07777};
}

constexpr uid_t kNobody = 65534;

TEST(PublicFiles, OwnershipOfEachKindOfPath) {
  testing::TempFolder folder;
  const auto file = folder / "archivo";
  std::ofstream(file) << "x";
  std::filesystem::create_symlink(file, folder / "enlace");
  const uid_t me = ::geteuid();
  struct Case {
    const char* what;
    std::filesystem::path path;
    mode_t mode;  // 0: left as it is
    Kind kind;
    bool writable_by_others;
  };
  const Case cases[] = {
      {"a file only its owner changes", file, 0644, Kind::file, false},
      {"a file its group changes", file, 0664, Kind::file, true},
      {"a file everyone changes", file, 0606, Kind::file, true},
      {"a folder", folder.path(), 0755, Kind::folder, false},
      {"a folder everyone changes", folder.path(), 01777, Kind::folder, true},
      {"a link, not what it points at", folder / "enlace", 0, Kind::other, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mode != 0) {
      ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    }
    const auto o = system_files().ownership(c.path);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->kind, c.kind);
    EXPECT_EQ(o->owned_by_administrator, me == 0);
    EXPECT_EQ(o->writable_by_others, c.writable_by_others);
  }
  const auto missing = system_files().ownership(folder / "nada");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No se pudo revisar " + (folder / "nada").string() +
                                 ": No such file or directory (os error 2)");
  if (me == 0) {
    ASSERT_EQ(::lchown(file.c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(system_files().ownership(file)->owned_by_administrator);
  }
}

TEST(PublicFiles, APublicFileIsReadableByAllAndTheSaversAloneWhateverItWasBefore) {
  Umask mask(077);  // the mode must not come from the umask
  testing::TempFolder folder;
  const auto target = folder / "firewall";
  ASSERT_TRUE(system_files().replace_public_file(target, "uno"));
  EXPECT_EQ(slurp(target), "uno");
  EXPECT_EQ(stat_of(target).mode, 0644u);
  EXPECT_EQ(stat_of(target).owner, ::geteuid());

  ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_TRUE(system_files().replace_public_file(target, "dos"));
  EXPECT_EQ(slurp(target), "dos");
  EXPECT_EQ(stat_of(target).mode, 0644u);
  EXPECT_EQ(stat_of(target).owner, ::geteuid());  // no longer the other user's
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(PublicFiles, APublicFolderIsMadeOrMendedButNeverTakenOver) {
  Umask mask(077);
  testing::TempFolder folder;
  const auto made = folder / "mercavo-connector";
  ASSERT_TRUE(system_files().make_public_folder(made));
  EXPECT_EQ(stat_of(made).mode, 0755u);
  ASSERT_EQ(::chmod(made.c_str(), 0777), 0);
  ASSERT_TRUE(system_files().make_public_folder(made));  // one of ours: mended
  EXPECT_EQ(stat_of(made).mode, 0755u);

  // Anything else is refused and left as it was.
  std::ofstream(folder / "archivo") << "x";
  std::filesystem::create_directory(folder / "destino");
  std::filesystem::create_directory_symlink(folder / "destino", folder / "enlace");
  ASSERT_EQ(::chmod((folder / "destino").c_str(), 0777), 0);
  for (const char* name : {"archivo", "enlace"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(system_files().make_public_folder(folder / name));
  }
  EXPECT_EQ(stat_of(folder / "destino").mode, 0777u);
  EXPECT_FALSE(system_files().make_public_folder(folder / "falta" / "dentro"));
  if (::geteuid() == 0) {
    const auto theirs = folder / "ajena";
    std::filesystem::create_directory(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    const auto refused = system_files().make_public_folder(theirs);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "La carpeta " + theirs.string() + " es de otro usuario");
    EXPECT_EQ(stat_of(theirs).mode, 0777u);
    EXPECT_EQ(stat_of(theirs).owner, kNobody);
  }
}

}  // namespace
}  // namespace mercavo::platform
