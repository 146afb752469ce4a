// link_writer DATA_FOLDER: saves link.json in DATA_FOLDER for ever, from two threads at once,
// each record naming its step in `device`; writes "saved N" to standard output after each save
// has completed (the file is on disk by then).
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "live/link_store.hpp"
#include "live/live_shared.hpp"
#include "support/support_thread.hpp"
#include "support_files/writer_program.hpp"

int main(int argc, char** argv) {
  using mercavo::testing::announce;
  const std::filesystem::path folder = mercavo::testing::writer_folder(argc, argv, "link_writer");
  auto support = mercavo::open_support_store(folder);
  auto live = std::make_shared<mercavo::LiveShared>(folder, support);
  std::atomic<std::uint64_t> step{0};
  auto writer = [&] {
    for (;;) {
      const std::uint64_t n = step.fetch_add(1);
      mercavo::StoredLink link;
      link.token = "plain:token-" + std::to_string(n);  // protected on the way to disk
      link.org = std::string(2000, 'o');                // a file of several pages
      link.store = "Centro";
      link.register_name = "Caja";
      link.device = fmt::format("step {}", n);
      link.linked_at = "2026-01-15T12:00:00+00:00";
      link.lan_secret = "plain:secreto";
      mercavo::save_stored_link(*live, link);
      announce(fmt::format("saved {}", n));
    }
  };
  std::thread other(writer);
  writer();
}
