// unlink_writer DATA_FOLDER: links (link.json written, "linked" announced), unlinks on a second
// thread whose file removals are slowed down, and on the main thread reads the link status until
// it says unlinked; then announces "unlinked" and stops the whole process at once (SIGSTOP), as a
// program killed right after showing "unlinked" would. link.json must be gone by then.
#include <csignal>
#include <thread>

#include "live/link_status.hpp"
#include "live/link_store.hpp"
#include "live/live_shared.hpp"
#include "live/pairing.hpp"
#include "support/support_thread.hpp"
#include "support_files/writer_program.hpp"

namespace {

// The real file system, with every removal held back long enough for a reader that reports
// "unlinked" too early to see it before the file is gone.
class SlowRemovals final : public mercavo::platform::FileSystem {
 public:
  std::expected<std::string, std::string> read_file(const std::filesystem::path& path) override {
    return real_.read_file(path);
  }
  std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                                std::string_view data) override {
    return real_.replace_file(path, data);
  }
  std::expected<void, std::string> replace_private_file(const std::filesystem::path& path,
                                                        std::string_view data) override {
    return real_.replace_private_file(path, data);
  }
  std::expected<void, std::string> append_file(const std::filesystem::path& path,
                                               std::string_view data) override {
    return real_.append_file(path, data);
  }
  std::expected<void, std::string> create_directories(const std::filesystem::path& path) override {
    return real_.create_directories(path);
  }
  std::expected<std::vector<std::string>, std::string> list_directory(
      const std::filesystem::path& path) override {
    return real_.list_directory(path);
  }
  std::expected<void, std::string> remove_file(const std::filesystem::path& path) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return real_.remove_file(path);
  }

 private:
  mercavo::platform::FileSystem& real_ = mercavo::platform::system_files();
};

}  // namespace

int main(int argc, char** argv) {
  using mercavo::testing::announce;
  const std::filesystem::path folder = mercavo::testing::writer_folder(argc, argv, "unlink_writer");
  SlowRemovals files;
  mercavo::SupportServices services = mercavo::SupportServices::from_system();
  services.files = &files;
  auto support = mercavo::open_support_store(folder, services);
  auto live = std::make_shared<mercavo::LiveShared>(folder, support);

  mercavo::StoredLink record;
  record.token = "plain:token-1";  // protected on the way to disk
  record.org = "Abarrotes";
  record.store = "Centro";
  record.register_name = "Caja";
  record.device = "Tablet";
  record.linked_at = "2026-01-15T12:00:00+00:00";
  {
    std::lock_guard file_lock(live->link_file_mutex);
    mercavo::write_link_file(*live, record);
    std::lock_guard lock(live->mutex);
    live->state.link = mercavo::LiveLink{"token-1", record};
    ++live->state.link_generation;
  }
  announce("linked");

  std::thread unlinker([&] { mercavo::unlink_tablet(*live, "tablet_revoked"); });
  while (mercavo::get_link_status(*live).linked) std::this_thread::yield();
  announce("unlinked");
  std::raise(SIGSTOP);
  unlinker.join();
}
