// The record the helper leaves once it has opened the ports and seen them open, with the tools and
// the files scripted: when the status may count it (an ordinary user reads no ufw or nftables
// rule), and when the helper writes it. The real helper writes it in a network namespace
// (netns_test.cpp).

#include <gtest/gtest.h>

#include <string>

#include "lan/firewall.hpp"
#include "platform/fake/fake_files.hpp"
#include "support_files/child_results.hpp"

namespace mercavo {
namespace {

using testing::exited;
using testing::not_installed;
using testing::ScriptedRunner;
using Answer = ScriptedRunner::Answer;
using Kind = platform::PathOwnership::Kind;

// nftables listings: nothing that drops, and a table that drops whatever comes in.
const std::string kNothingDrops = R"({"nftables": [{"metainfo": {"json_schema_version": 1}}]})";
// This chain sits on the input hook with a drop policy and no rules, so nothing gets in.
// kNothingDrops holds only the metainfo entry, so no chain can stop a packet.
const std::string kAllDropped =
    R"({"nftables": [{"metainfo": {"json_schema_version": 1}}, {"chain": {"family": "inet",
       "table": "guardia", "name": "input", "handle": 1, "type": "filter", "hook": "input",
       "prio": 0, "policy": "drop"}}]})";

// What the rules read as, for the user asking.
enum class Rules { open, closed, unreadable, ufw_unreadable };

// A computer without firewalld whose tools answer as `rules` says: nftables alone, or an enabled
// ufw (the ordinary user can ask neither).
struct UnprivilegedComputer {
  // Answers as an ordinary user's tools would. ufw always refuses with the root error. nft lists
  // kNothingDrops for open and kAllDropped for closed, and fails with "Operation not permitted"
  // for both unreadable kinds. Any other program reads as not installed.
  explicit UnprivilegedComputer(Rules r) : rules(r) {
    runner.answer = [this](const std::vector<std::string>& line) -> Answer {
      if (line[0] == "/usr/sbin/ufw") {
        return exited(1, "ERROR: You need to be root to run this script\n");
      }
      if (line[0] != "/usr/sbin/nft") return not_installed(line[0]);
      switch (rules) {
        case Rules::open:
          return exited(0, kNothingDrops);
        case Rules::closed:
          return exited(0, kAllDropped);
        default:
          return exited(1, "Error: Operation not permitted\n");
      }
    };
    // Only ufw_unreadable writes an enabled ufw.conf, and that file is what turns detection to
    // ufw. That is why manager() picks ufw just for this value.
    if (rules == Rules::ufw_unreadable) files.put("/etc/ufw/ufw.conf", "ENABLED=yes\n");
    options.children = &runner;
    options.files = &files;
    // Without elevation the code under test runs the scripted tools directly instead of going
    // through pkexec and the helper.
    options.elevate = false;
    // The status looks for the record at this path when no rule can be read.
    options.open_record = "/run/mercavo-connector/firewall";
  }
  // Gives the manager that detection should settle on, so a record built from it matches the text
  // the status compares against.
  FirewallManager manager() const {
    return rules == Rules::ufw_unreadable ? FirewallManager::ufw : FirewallManager::nftables;
  }

  Rules rules;
  ScriptedRunner runner;
  platform::FakeFiles files;
  FirewallOptions options;
};

// Replaces only the first match. A missing from fails the test through EXPECT_NE and returns the
// text unchanged, so a case can never pass silently.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each case runs under each Rules value. Readable rules decide alone: open is true and closed is
// false, whatever record is there. Only with unreadable rules does a record count, and then only
// when it is a plain readable file and its folder is the administrator's and closed to others. Its
// text must also equal the current text for the detected manager.
TEST(FirewallRecord, CountsOnlyWhenTrustedCurrentAndNoReadableRuleSaysOtherwiseTable) {
  const std::filesystem::path record = "/run/mercavo-connector/firewall";
  const std::filesystem::path folder = record.parent_path();
  struct Case {
    const char* what;
    // Puts the record (or not) on the computer's files.
    std::function<void(UnprivilegedComputer&)> place;
    // The result expected only while no rule can be read. Readable rules override it.
    bool counts;  // when no rule can be read
  };
  const auto put = [&](UnprivilegedComputer& c, const std::string& text) {
    c.files.put(record, text);
  };
  // Builds the expected record text for the computer's manager anew at each call, so ufw and
  // nftables computers each get their own.
  const auto current = [&](UnprivilegedComputer& c) { return firewall_record_text(c.manager()); };
  const Case cases[] = {
      {"absent", [](UnprivilegedComputer&) {}, false},
      {"present", [&](UnprivilegedComputer& c) { put(c, current(c)); }, true},
      {"the record is a user's",
       [&](UnprivilegedComputer& c) {
         put(c, current(c));
         // Going by the case names, a second field of false marks an owner other than the
         // administrator.
         c.files.set_ownership(record, {Kind::file, false, false});
       },
       false},
      {"others may change the record",
       [&](UnprivilegedComputer& c) {
         put(c, current(c));
         // A third field of true marks the file as writable by others, even though the
         // administrator owns it.
         c.files.set_ownership(record, {Kind::file, true, true});
       },
       false},
      {"the folder is a user's",
       [&](UnprivilegedComputer& c) {
         put(c, current(c));
         c.files.set_ownership(folder, {Kind::folder, false, false});
       },
       false},
      {"others may change the folder",
       [&](UnprivilegedComputer& c) {
         put(c, current(c));
         c.files.set_ownership(folder, {Kind::folder, true, true});
       },
       false},
      {"the record is a link",
       [&](UnprivilegedComputer& c) {
         put(c, current(c));
         // Kind::other stands for anything that is not a plain file, here a link.
         c.files.set_ownership(record, {Kind::other, true, false});
       },
       false},
      {"its owner cannot be looked at",
       [&](UnprivilegedComputer& c) {
         put(c, current(c));
         // Only the ownership lookup fails; the text itself could still be read. The case at 313
         // makes the read fail instead.
         c.files.fail_on(platform::FakeFiles::Op::ownership, record, "Permission denied");
       },
       false},
      {"it cannot be read",
       [&](UnprivilegedComputer& c) {
         put(c, current(c));
         c.files.fail(record, "Permission denied");
       },
       false},
      {"other ports",
       [&](UnprivilegedComputer& c) { put(c, replaced(current(c), "47839", "47849")); }, false},
      {"another manager's",
       [&](UnprivilegedComputer& c) {
         // A record written for the other manager is well formed but does not match the current
         // text, so it must not count.
         put(c, firewall_record_text(c.manager() == FirewallManager::ufw ? FirewallManager::nftables
                                                                         : FirewallManager::ufw));
       },
       false},
      {"cut short",
       [&](UnprivilegedComputer& c) { put(c, current(c).substr(0, current(c).size() / 2)); },
       false},
      {"empty", [&](UnprivilegedComputer& c) { put(c, ""); }, false},
  };
  // 4 rule states times 12 cases make 48 runs. Each run builds a fresh computer, so no placed
  // record, ownership or failure carries over into the next.
  for (const Rules rules : {Rules::open, Rules::closed, Rules::unreadable, Rules::ufw_unreadable}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << ", rules " << static_cast<int>(rules));
      UnprivilegedComputer computer(rules);
      c.place(computer);
      // Rules that can be read decide; the record only stands in for rules nobody could read.
      const bool unreadable = rules == Rules::unreadable || rules == Rules::ufw_unreadable;
      // Worked: closed rules with the "present" case give unreadable false, so expected is false.
      // Unreadable rules with "present" give true, and with "absent" give false.
      const bool expected = rules == Rules::open || (unreadable && c.counts);
      EXPECT_EQ(firewall_status_body(computer.options), expected);
    }
  }
}

// The record text is fixed for each manager and differs between them. Each text carries its
// manager's own form of the rules: ufw's colon range, firewalld's rich rule, and nftables' JSON
// range.
TEST(FirewallRecord, TheContentNamesTheManagerAndItsRules) {
  const std::string nft = firewall_record_text(FirewallManager::nftables);
  const std::string ufw = firewall_record_text(FirewallManager::ufw);
  const std::string firewalld = firewall_record_text(FirewallManager::firewalld);
  EXPECT_NE(nft, ufw);
  EXPECT_NE(ufw, firewalld);
  EXPECT_NE(nft.find("manager nftables\n"), std::string::npos);
  EXPECT_NE(ufw.find("rule allow proto tcp from 10.0.0.0/8 to any port 47830:47839"),
            std::string::npos);
  EXPECT_NE(firewalld.find("rule rule family=\"ipv4\" source address=\"192.168.0.0/16\""),
            std::string::npos);
  EXPECT_NE(nft.find("\"range\":[47830,47839]"), std::string::npos);
  EXPECT_EQ(nft, firewall_record_text(FirewallManager::nftables));  // nothing varies
}

// The helper's work as root: the record goes before anything changes and comes back only once
// the rules read back open.
TEST(FirewallRecord, TheHelperWritesItOnlyAfterACheckedOpening) {
  // Plays nft as root. A "list" returns ruleset; any other call is the change. A change with code
  // 0 and change_applies makes later listings show kNothingDrops, and unreadable_after_change
  // makes them fail.
  const std::filesystem::path record = "/run/mercavo-connector/firewall";
  std::string ruleset = kAllDropped;
  int change_code = 0;
  bool change_applies = true;
  bool listing_readable = true;
  bool unreadable_after_change = false;
  ScriptedRunner runner;
  runner.answer = [&](const std::vector<std::string>& line) -> Answer {
    if (line[0] != "/usr/sbin/nft") return not_installed(line[0]);
    if (line[2] == "list") {
      return listing_readable ? exited(0, ruleset) : exited(1, "Error: Operation not permitted\n");
    }
    if (change_code == 0 && change_applies) ruleset = kNothingDrops;
    if (unreadable_after_change) listing_readable = false;
    return exited(change_code);
  };
  platform::FakeFiles files;
  FirewallOptions options;
  options.children = &runner;
  options.files = &files;
  options.elevate = false;
  options.open_record = record;
  // The only text a successful opening may leave at the record path.
  const std::string written = firewall_record_text(FirewallManager::nftables);

  struct Step {
    const char* what;
    std::function<void()> arrange;
    std::optional<std::string> error;  // none: opened and recorded
  };
  const std::string still_closed =
      "Se agregaron las reglas, pero el firewall todavía no deja pasar a la tableta.";
  const std::string unchecked =
      "Se agregaron las reglas, pero no se pudo comprobar que el firewall deje pasar a la "
      "tableta.";
  const std::string unrecorded =
      "Los puertos quedaron abiertos, pero no se pudo guardar la constancia en "
      "/run/mercavo-connector/firewall: ";
  // The steps share every variable and run in order. Each arrange changes only what differs from
  // the step before: "the folder is another user's" clears the replace failure set by the step
  // ahead of it, and the last step hands the folder back to the administrator.
  const Step steps[] = {
      {"nft refuses the rules", [&] { change_code = 1; },
       "nftables no aceptó la regla del firewall (código 1)."},
      {"nft takes them but the traffic is still dropped",
       [&] {
         change_code = 0;
         change_applies = false;
       },
       still_closed},
      {"the rules cannot be read back",
       [&] {
         change_applies = true;
         ruleset = kAllDropped;
         unreadable_after_change = true;
       },
       unchecked},
      {"the record cannot be saved",
       [&] {
         unreadable_after_change = false;
         ruleset = kAllDropped;
         files.fail_replace(record, "No space left on device (os error 28)");
       },
       unrecorded + "No space left on device (os error 28)"},
      {"the folder is another user's",
       [&] {
         files.clear_failures();
         ruleset = kAllDropped;
         files.set_ownership(record.parent_path(), {Kind::folder, false, false});
       },
       unrecorded + "/run/mercavo-connector no es una carpeta del administrador"},
      {"opened, seen open, recorded",
       [&] {
         ruleset = kAllDropped;
         files.set_ownership(record.parent_path(), {Kind::folder, true, true});
       },
       std::nullopt},
  };
  // listing_readable is reset and an earlier record is put back before each step. A failing step
  // then proves the helper withdrew that record first and did not write it again.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    listing_readable = true;
    files.put(record, written);  // an earlier opening's
    step.arrange();
    // Holds either success or an error message. On a failure the earlier record must already be
    // gone.
    const auto opened = open_firewall_ports_and_record(options);
    if (step.error) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), *step.error);
      EXPECT_EQ(files.get(record), std::nullopt) << "the earlier record was withdrawn";
    } else {
      ASSERT_TRUE(opened) << opened.error();
      EXPECT_EQ(files.get(record), written);
      // The folder was made the administrator's alone again.
      const auto folder = files.ownership(record.parent_path());
      ASSERT_TRUE(folder);
      EXPECT_FALSE(folder->writable_by_others);
    }
  }

  // An ordinary user, who reads no rule, now sees the ports open through the record.
  listing_readable = false;
  // The listing now fails as it would for an ordinary user, so the status rests only on the record
  // from the last step.
  EXPECT_TRUE(firewall_status_body(options));
  // A record that cannot be withdrawn stops the helper before it changes anything.
  files.fail_on(platform::FakeFiles::Op::remove, record, "Operation not permitted");
  runner.requests.clear();
  const auto stuck = open_firewall_ports_and_record(options);
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error(),
            "No se pudo quitar la constancia anterior del firewall: Operation not permitted");
  // No request at all, not even the listing, shows that the helper stopped before asking nft
  // anything.
  EXPECT_TRUE(runner.requests.empty());
}

}  // namespace
}  // namespace mercavo
