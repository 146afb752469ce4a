/*
 * Checks how link secrets are protected and how the link record is written to and read from
 * link.json. The key-file tests use a real temporary folder chosen through a fake environment, to
 * check where the key lives, its permissions, and that altered or foreign blobs read back as
 * nothing. A table runs unprotect_token over prefixed stored forms with a fake protection. The
 * file tests check the exact text written, what parsing accepts, how saving protects plain forms
 * and deletes, and that concurrent saves leave only whole records and no temporary files.
 */
#include "live/link_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "engine_world.hpp"
#include "platform/fake/fake_files.hpp"

namespace mercavo {
namespace {

using testing::EngineWorld;
using testing::TempFolder;

// Returns only the permission bits; a failed stat is reported and then yields 0 from the zeroed
// struct.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// The org holds double quotes so the written text shows their escaping; lan_secret is left unset
// and is written as null.
StoredLink sample_link() {
  StoredLink link;
  link.token = "dpapi:0a0b";
  link.org = "Abarrotes \"La Luz\"";
  link.store = "Centro";
  link.register_name = "Caja 1";
  link.device = "Tablet 1";
  link.linked_at = "2026-01-15T06:00:00.250-06:00";
  return link;
}

// env is set in the constructor body, after secrets is built; the protection reads it at use, as
// the HOME test shows by changing it later.
class KeyFileProtection : public ::testing::Test {
 protected:
  KeyFileProtection() { env.set("XDG_DATA_HOME", (folder / "data").string()); }
  std::filesystem::path key_path() const {
    return folder / "data" / "com.norvale.mercavo.connector" / "secret-key";
  }
  TempFolder folder;
  platform::FakeEnvironment env;
  std::unique_ptr<platform::SecretProtection> secrets = platform::make_key_file_protection(env);
};

TEST_F(KeyFileProtection, RoundTripsEverySecretThroughTheStoredForm) {
  // Covers the empty secret, non-ASCII text and a 5000-byte secret.
  for (const std::string& secret :
       std::vector<std::string>{"", "tok-123", "ñandú · 🙂", std::string(5000, 'x')}) {
    auto stored = protect_token(*secrets, secret);
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_TRUE(stored->starts_with("dpapi:"));
    // Longer than the six-character prefix, so even the empty secret gives a non-empty blob.
    EXPECT_GT(stored->size(), 6u);
    // The plain secret must not show in the stored text; since finding an empty string always
    // matches, a one-byte string is searched for the empty secret.
    EXPECT_EQ(stored->find(secret.empty() ? "\x01" : secret), std::string::npos);
    EXPECT_EQ(unprotect_token(*secrets, *stored), secret);
  }
  // Two protections of one secret differ (fresh nonce) and both read back.
  auto a = protect_token(*secrets, "same");
  auto b = protect_token(*secrets, "same");
  EXPECT_NE(*a, *b);
  EXPECT_EQ(unprotect_token(*secrets, *b), "same");
}

TEST_F(KeyFileProtection, KeyFileIsPrivateAndMadeOnlyByProtecting) {
  // Reading with no key file fails and must not create one; only protecting does.
  EXPECT_EQ(unprotect_token(*secrets, "dpapi:01" + std::string(56, '0')), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(key_path()));
  ASSERT_TRUE(protect_token(*secrets, "x").has_value());
  // The key is 32 bytes, the file 0600 and its folder 0700.
  EXPECT_EQ(std::filesystem::file_size(key_path()), 32u);
  EXPECT_EQ(mode_of(key_path()), 0600u);
  EXPECT_EQ(mode_of(key_path().parent_path()), 0700u);
  // A key widened by someone else is narrowed again at its next use.
  ::chmod(key_path().c_str(), 0644);
  ASSERT_TRUE(protect_token(*secrets, "y").has_value());
  EXPECT_EQ(mode_of(key_path()), 0600u);
}

TEST_F(KeyFileProtection, TamperedBlobsAndOtherKeysReadBackAsNoSecret) {
  auto stored = *protect_token(*secrets, "secreto");
  std::string flipped = stored;
  // Flips the last hex digit between 0 and 1, so the text stays valid hex but the blob changes.
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  EXPECT_EQ(unprotect_token(*secrets, flipped), std::nullopt);
  // Dropping the last two hex digits, one byte, also reads as nothing.
  EXPECT_EQ(unprotect_token(*secrets, stored.substr(0, stored.size() - 2)), std::nullopt);

  // Another user's key (another key file) cannot read it.
  platform::FakeEnvironment other_env;
  other_env.set("XDG_DATA_HOME", (folder / "other").string());
  auto other = platform::make_key_file_protection(other_env);
  // Protecting once creates the other key file, so the failure below comes from a different key,
  // not a missing one.
  ASSERT_TRUE(protect_token(*other, "x").has_value());
  EXPECT_EQ(unprotect_token(*other, stored), std::nullopt);

  // A key file that holds no key is replaced on the next protection; old blobs stay unreadable.
  std::ofstream(key_path(), std::ios::trunc) << "short";
  EXPECT_EQ(unprotect_token(*secrets, stored), std::nullopt);
  auto fresh = protect_token(*secrets, "nuevo");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(unprotect_token(*secrets, *fresh), "nuevo");
}

TEST_F(KeyFileProtection, FallsBackOnHomeAndFailsWithoutAnyFolder) {
  // With XDG_DATA_HOME unset the key goes under HOME/.local/share; a relative XDG_DATA_HOME with
  // no HOME is refused, and the error names the variable.
  env.unset("XDG_DATA_HOME");
  env.set("HOME", (folder / "home").string());
  ASSERT_TRUE(protect_token(*secrets, "x").has_value());
  EXPECT_TRUE(std::filesystem::exists(
      folder / "home/.local/share/com.norvale.mercavo.connector/secret-key"));
  env.unset("HOME");
  env.set("XDG_DATA_HOME", "relativo");
  auto refused = protect_token(*secrets, "x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("XDG_DATA_HOME"), std::string::npos);
}

TEST(StoredForm, ReadsTheFormsOfTheTable) {
  platform::FakeSecretProtection secrets;
  // "blob:" + "ab" reversed is the fake's protection of "ba".
  const std::string hex_of_blob = "626c6f623a6162";
  struct Case {
    std::string stored;
    std::optional<std::string> secret;
  };
  const Case cases[] = {
      {"dpapi:" + hex_of_blob, "ba"},
      {"dpapi:626C6F623A6162", "ba"},         // upper-case digits
      {"dpapi:626c6f623a616", std::nullopt},  // odd length
      {"dpapi:626c6f623a61zz", std::nullopt},
      {"dpapi:", std::nullopt},
      {"plain:texto", "texto"},
      {"plain:", ""},
      {"PLAIN:texto", std::nullopt},
      {"Dpapi:" + hex_of_blob, std::nullopt},
      {"plain", std::nullopt},
      {"", std::nullopt},
      {"otra:cosa", std::nullopt},
  };
  // Only the exact lower-case prefixes are read: dpapi: needs an even-length hex blob in either
  // digit case, while plain: takes the rest as it is, even empty.
  for (const Case& c : cases) EXPECT_EQ(unprotect_token(secrets, c.stored), c.secret) << c.stored;
  // Protected bytes that are not UTF-8 are no secret.
  EXPECT_EQ(unprotect_token(secrets, "dpapi:626c6f623aff"), std::nullopt);
}

// Exact text: two-space indent, members in this order, register_name written as "register" and an
// unset lan_secret as null.
TEST(StoredLinkFile, WritesTheSevenMembersInOrder) {
  StoredLink link = sample_link();
  EXPECT_EQ(stored_link_text(link),
            "{\n  \"token\": \"dpapi:0a0b\",\n  \"org\": \"Abarrotes \\\"La Luz\\\"\",\n"
            "  \"store\": \"Centro\",\n  \"register\": \"Caja 1\",\n  \"device\": \"Tablet 1\",\n"
            "  \"linked_at\": \"2026-01-15T06:00:00.250-06:00\",\n  \"lan_secret\": null\n}");
  link.lan_secret = "dpapi:ff";
  auto back = parse_stored_link_text(stored_link_text(link));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->lan_secret, "dpapi:ff");
  EXPECT_EQ(back->register_name, "Caja 1");
  EXPECT_EQ(back->org, link.org);
}

// Extra members and an explicit null lan_secret are accepted; a missing member, a wrong type, a
// non-object, cut or trailing text, or 100000 nested brackets are not.
TEST(StoredLinkFile, ReadsOnlyWholeRecords) {
  const std::string good =
      R"({"token":"t","org":"o","store":"s","register":"r","device":"d","linked_at":"l"})";
  EXPECT_TRUE(parse_stored_link_text(good).has_value());
  EXPECT_FALSE(parse_stored_link_text(good)->lan_secret.has_value());
  EXPECT_TRUE(parse_stored_link_text(R"({"token":"t","org":"o","store":"s","register":"r",
      "device":"d","linked_at":"l","lan_secret":null,"extra":[1,2]})")
                  .has_value());
  for (
      const std::string& bad : std::vector<std::string>{
          std::string(R"({"token":"t","org":"o","store":"s","register":"r","linked_at":"l"})"),
          std::string(
              R"({"token":1,"org":"o","store":"s","register":"r","device":"d","linked_at":"l"})"),
          std::string(
              R"({"token":"t","org":"o","store":"s","register":"r","device":"d","linked_at":"l","lan_secret":5})"),
          std::string("[]"),
          std::string(""),
          std::string("{\"token\":"),
          good + "x",
          std::string(100000, '['),
      }) {
    EXPECT_FALSE(parse_stored_link_text(bad).has_value()) << bad.substr(0, 80);
  }
}

// plain: forms are protected on save, so the file holds dpapi: forms that read back to the plain
// texts.
TEST(StoredLinkFile, SaveIsPrivateProtectsPlainFormsAndDeletes) {
  EngineWorld w;
  auto live = w.engine();
  StoredLink link = sample_link();
  link.token = "plain:tok";
  link.lan_secret = "plain:sec";
  save_stored_link(*live, link);
  const auto path = w.folder / "link.json";
  EXPECT_EQ(mode_of(path), 0600u);
  auto back = parse_stored_link_text(w.read("link.json"));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->token.starts_with("dpapi:"));
  EXPECT_EQ(unprotect_token(w.secrets, back->token), "tok");
  EXPECT_EQ(unprotect_token(w.secrets, *back->lan_secret), "sec");

  // Without protection the plain form stays as it was, and nothing is lost.
  w.secrets.fail_protect("sin llave");
  save_stored_link(*live, link);
  EXPECT_EQ(parse_stored_link_text(w.read("link.json"))->token, "plain:tok");

  // Saving nullopt deletes the file; a second delete finds none and must not fail.
  save_stored_link(*live, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(path));
  save_stored_link(*live, std::nullopt);  // a missing file is no error
}

TEST(StoredLinkFile, FailedWriteIsLoggedAndKeepsTheOldFile) {
  EngineWorld w;
  auto live = w.engine();
  platform::FakeFiles files;
  // services is const, so the cast is what lets the test swap in FakeFiles whose replace step
  // fails.
  const_cast<SupportServices&>(w.support->services).files = &files;
  files.put(w.folder / "link.json", "viejo");
  // The failed replace leaves the old content, and the error text is logged after the warning's
  // prefix.
  files.fail_replace(w.folder / "link.json", "No space left on device (os error 28)");
  save_stored_link(*live, sample_link());
  EXPECT_EQ(files.get(w.folder / "link.json"), "viejo");
  EXPECT_EQ(w.log_texts().back(),
            "WARN No se pudo guardar el vínculo: No space left on device (os error 28)");
}

// Writers of records of different lengths at once, and a reader meanwhile: every read finds one
// writer's whole record, never bytes of two, and its token reads back as that writer's.
TEST(StoredLinkFile, ConcurrentSavesLeaveOneWholeRecord) {
  EngineWorld w;
  auto live = w.engine();
  constexpr int kWriters = 4;
  // Writer t's org is 10 + 1500·t copies of one letter, e.g. 10 bytes for writer 0 and 4510 for
  // writer 3, so records differ in length and a mix of two would show.
  const auto record_of = [](int t) {
    StoredLink link = sample_link();
    link.token = "plain:tok-" + std::to_string(t);  // protected on the way to disk
    link.org = std::string(static_cast<std::size_t>(10 + 1500 * t), static_cast<char>('a' + t));
    link.device = "Tablet " + std::to_string(t);
    return link;
  };
  // A record as read is whole when it is exactly what one writer saved.
  const auto check_whole = [&](std::string_view text) {
    auto back = parse_stored_link_text(text);
    if (!back) return ::testing::AssertionFailure() << "unreadable: " << text.substr(0, 80);
    int t = -1;
    // The device number names the writer, and that writer's org and token must then match exactly.
    if (std::sscanf(back->device.c_str(), "Tablet %d", &t) != 1 || t < 0 || t >= kWriters) {
      return ::testing::AssertionFailure() << "device " << back->device;
    }
    if (back->org != record_of(t).org) return ::testing::AssertionFailure() << "org of " << t;
    if (unprotect_token(w.secrets, back->token) != "tok-" + std::to_string(t)) {
      return ::testing::AssertionFailure() << "token of " << t;
    }
    return ::testing::AssertionSuccess();
  };
  std::atomic<bool> writing{true};
  std::thread reader([&] {
    while (writing) {
      const std::string text = w.read("link.json");
      // Only text that was read is checked; an empty read is passed over.
      if (!text.empty()) {
        EXPECT_TRUE(check_whole(text));
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) save_stored_link(*live, record_of(t));
    });
  }
  for (auto& t : writers) t.join();
  writing = false;
  reader.join();
  // After all writers end: one whole record, no warning logged and no .tmp file left in the
  // folder.
  EXPECT_TRUE(check_whole(w.read("link.json")));
  for (const std::string& line : w.log_texts()) {
    EXPECT_FALSE(line.starts_with("WARN")) << line;
  }
  for (const auto& entry : std::filesystem::directory_iterator(w.folder.path())) {
    EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
  }
}

}  // namespace
}  // namespace mercavo
