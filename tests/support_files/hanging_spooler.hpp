#pragma once
// A print spooler whose calls that talk to the server (the printer list, the default printer,
// opening a printer, raw printing) wait until the test lets them go: a spooler that does not
// answer. Abandoned calls may outlive the test, so tests keep it in a static.

#include <condition_variable>
#include <mutex>

#include "platform/print_spooler.hpp"

namespace mercavo::test {

class HangingSpooler final : public platform::PrintSpooler {
 public:
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
  }
  std::vector<platform::PrinterDestination> list_printers() override {
    hang();
    return {};
  }
  std::optional<std::string> default_printer() override {
    hang();
    return std::nullopt;
  }
  std::expected<platform::PrinterDestination, std::string> open_printer(std::string_view) override {
    hang();
    return std::unexpected("no");
  }
  std::expected<std::vector<platform::SpoolerJob>, std::string> list_jobs(
      std::string_view) override {
    return {};
  }
  std::expected<std::unique_ptr<platform::JobWatch>, std::string> watch_new_jobs(
      std::string_view) override {
    return std::unexpected("no");
  }
  std::expected<std::string, std::string> read_job_data(std::string_view, std::uint32_t,
                                                        std::size_t) override {
    return std::unexpected("no");
  }
  std::filesystem::path spool_folder() override { return "/no/existe/spool"; }
  std::filesystem::path spool_file_path(std::uint32_t) override { return {}; }
  std::expected<platform::SpoolFileData, platform::SpoolFileError> read_spool_file(
      std::uint32_t, std::size_t) override {
    return std::unexpected(platform::SpoolFileError{});
  }
  std::expected<std::uint32_t, platform::RawPrintError> print_raw(std::string_view,
                                                                  std::string_view,
                                                                  std::string_view) override {
    hang();
    return 1;
  }

 private:
  void hang() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return released_; });
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
};

}  // namespace mercavo::test
