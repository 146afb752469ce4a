/*
 * Stands in for the platform print spooler, with all state under one mutex. Printers sit in a list
 * and jobs in a per-printer queue. events_ counts new-job events for each live watch, keyed by
 * printer name and a serial number. A Watch holds its key and erases its entry when destroyed, so
 * open_watches() counts only live watches. Each fail_ setter gates one operation until it is given
 * nullopt. Job data has two independent roads, read_job_data through the spooler and
 * read_spool_file through the spool file.
 */
#pragma once
// A print spooler that tests script: queues, their jobs, new-job events, job data through the
// spooler or its spool file, refusals at any step, and a log of the raw jobs printed.

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/print_spooler.hpp"

namespace mercavo::platform {

// Watch objects refer back to this spooler, so it must outlive every watch it hands out.
class FakePrintSpooler final : public PrintSpooler {
 public:
  // One job as the fake keeps it: what listings show, and its data on either road.
  struct Job {
    SpoolerJob listed;
    std::optional<std::string> spooler_data;  // none: the spooler refuses it
    std::string spooler_error = "no se puede leer el trabajo";
    std::optional<std::string> file_data;  // none: the spool file is missing
    // While above zero, each listing of the job shows it spooling and counts one down.
    int spooling_listings = 0;
  };

  // A raw job handed to `print_raw`.
  struct Printed {
    std::string printer;
    std::string document;
    std::string data;
    std::uint32_t id = 0;
  };

  void add_printer(PrinterDestination printer) {
    std::lock_guard lock(mutex_);
    printers_.push_back(std::move(printer));
  }
  void set_default_printer(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    default_ = std::move(name);
  }
  // Queues a job on the printer; with `signal` a new-job event is raised for each watch of it.
  void add_job(const std::string& printer, Job job, bool signal = true) {
    std::lock_guard lock(mutex_);
    // Only watches alive now get the event; a watch started later begins at zero and never sees
    // this job.
    if (signal) {
      for (auto& [watched, events] : events_) {
        if (watched.first == printer) ++events;
      }
    }
    // The queue is created on demand, even for a name never passed to add_printer, but list_jobs
    // still refuses that name because find_printer fails.
    jobs_[printer].push_back(std::move(job));
  }
  // Raises new-job events on every watch of the printer without queueing a job (a job that left
  // the queue before it was listed).
  void raise_event(const std::string& printer, std::uint32_t count = 1) {
    std::lock_guard lock(mutex_);
    for (auto& [watched, events] : events_) {
      // Each watch on the printer gains `count`: with two watches on "P", raise_event("P", 3)
      // leaves each with 3.
      if (watched.first == printer) events += count;
    }
  }
  void remove_jobs(const std::string& printer) {
    std::lock_guard lock(mutex_);
    // No events are raised, so watches keep any counts they have not taken yet.
    jobs_[printer].clear();
  }
  // Failures: listing the printers, listing one queue's jobs, starting a watch, polling one.
  void fail_listing(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    listing_error_ = std::move(error);
  }
  void fail_jobs(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    jobs_error_ = std::move(error);
  }
  void fail_watch(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    watch_error_ = std::move(error);
  }
  void fail_events(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    events_error_ = std::move(error);
  }
  // Makes raw printing fail at the step given.
  void fail_print(std::optional<RawPrintError> error) {
    std::lock_guard lock(mutex_);
    print_error_ = std::move(error);
  }
  void set_spool_folder(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    spool_folder_ = std::move(folder);
  }

  std::vector<Printed> printed() const {
    std::lock_guard lock(mutex_);
    return printed_;
  }
  // Watches alive now, and how many were ever started.
  int open_watches() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(events_.size());
  }
  int watches_started() const {
    std::lock_guard lock(mutex_);
    return watches_started_;
  }
  int job_listings() const {
    std::lock_guard lock(mutex_);
    return job_listings_;
  }

  std::vector<PrinterDestination> list_printers() override {
    std::lock_guard lock(mutex_);
    // A listing error yields an empty list, because this method has no error result; open_printer
    // reports the same text.
    if (listing_error_) return {};
    auto printers = printers_;
    // is_default is recomputed on the copy from default_, so any flag stored with the printer is
    // ignored, and a default naming no added printer marks none.
    for (auto& p : printers) p.is_default = default_ && p.name == *default_;
    return printers;
  }

  std::optional<std::string> default_printer() override {
    std::lock_guard lock(mutex_);
    return default_;
  }

  std::expected<PrinterDestination, std::string> open_printer(std::string_view name) override {
    std::lock_guard lock(mutex_);
    if (listing_error_) return std::unexpected(*listing_error_);
    auto found = find_printer(name);
    if (!found) return std::unexpected(std::string("The printer or class does not exist."));
    auto printer = *found;
    printer.is_default = default_ && printer.name == *default_;
    return printer;
  }

  std::expected<std::vector<SpoolerJob>, std::string> list_jobs(std::string_view printer) override {
    std::lock_guard lock(mutex_);
    // Counted before the error checks, so failed listings are counted too.
    ++job_listings_;
    if (jobs_error_) return std::unexpected(*jobs_error_);
    if (!find_printer(printer))
      return std::unexpected(std::string("The printer or class does not exist."));
    std::vector<SpoolerJob> listed;
    for (auto& job : jobs_[std::string(printer)]) {
      auto entry = job.listed;
      // Each listing counts one down: with spooling_listings = 2 the job shows spooling in the
      // first two listings and not in the third, whoever calls.
      entry.spooling = job.spooling_listings > 0;
      if (job.spooling_listings > 0) --job.spooling_listings;
      listed.push_back(std::move(entry));
    }
    // Ordered by job id rather than by queue order; jobs with equal ids keep their queue order.
    std::ranges::stable_sort(listed, {}, &SpoolerJob::id);
    return listed;
  }

  std::expected<std::unique_ptr<JobWatch>, std::string> watch_new_jobs(
      std::string_view printer) override {
    std::lock_guard lock(mutex_);
    if (watch_error_) return std::unexpected(*watch_error_);
    if (!find_printer(printer))
      return std::unexpected(std::string("The printer or class does not exist."));
    ++watches_started_;
    // The serial number keeps keys unique, so two watches on one printer count events separately.
    const auto key = std::make_pair(std::string(printer), next_watch_++);
    // Starts at zero, so events raised before the watch began are not seen.
    events_[key] = 0;
    return std::make_unique<Watch>(*this, key);
  }

  std::expected<std::string, std::string> read_job_data(std::string_view printer,
                                                        std::uint32_t job_id,
                                                        std::size_t max_bytes) override {
    std::lock_guard lock(mutex_);
    const Job* job = find_job(printer, job_id);
    // The job is looked up only in the named printer's queue.
    if (job == nullptr) return std::unexpected(std::string("el trabajo ya no está en la cola"));
    if (!job->spooler_data) return std::unexpected(job->spooler_error);
    // Silently cut to max_bytes, unlike read_spool_file, which also reports the full size.
    return job->spooler_data->substr(0, max_bytes);
  }

  std::filesystem::path spool_folder() override {
    std::lock_guard lock(mutex_);
    return spool_folder_;
  }

  std::filesystem::path spool_file_path(std::uint32_t job_id) override {
    std::lock_guard lock(mutex_);
    return file_path(job_id);
  }

  std::expected<SpoolFileData, SpoolFileError> read_spool_file(std::uint32_t job_id,
                                                               std::size_t max_bytes) override {
    std::lock_guard lock(mutex_);
    // Searches every printer's queue and skips jobs without file data, so the first job with that
    // id and file data answers.
    for (auto& [printer, jobs] : jobs_) {
      for (const auto& job : jobs) {
        if (job.listed.id == job_id && job.file_data) {
          // The second field is the full size: a 10-byte file read with max_bytes 4 gives 4 bytes
          // and size 10.
          return SpoolFileData{job.file_data->substr(0, max_bytes), job.file_data->size()};
        }
      }
    }
    // The error names the path the file would have, with the text "No such file or directory" and
    // code 2.
    return std::unexpected(
        SpoolFileError{file_path(job_id).string(), "No such file or directory", 2});
  }

  std::expected<std::uint32_t, RawPrintError> print_raw(std::string_view printer,
                                                        std::string_view document,
                                                        std::string_view data) override {
    std::lock_guard lock(mutex_);
    // An unknown printer fails at the open step before the scripted error applies, so fail_print
    // only affects existing printers.
    if (!find_printer(printer)) {
      return std::unexpected(
          RawPrintError{RawPrintError::Step::open, "The printer or class does not exist."});
    }
    if (print_error_) return std::unexpected(*print_error_);
    // Printed ids count up from 1, apart from the ids of scripted jobs, and are never reused.
    const std::uint32_t id = next_job_id_++;
    printed_.push_back({std::string(printer), std::string(document), std::string(data), id});
    return id;
  }

 private:
  using WatchKey = std::pair<std::string, int>;

  class Watch final : public JobWatch {
   public:
    Watch(FakePrintSpooler& owner, WatchKey key) : owner_(owner), key_(std::move(key)) {}
    ~Watch() override {
      std::lock_guard lock(owner_.mutex_);
      // Erasing drops any events not yet taken.
      owner_.events_.erase(key_);
    }
    std::expected<std::uint32_t, std::string> take_new_job_events() override {
      std::lock_guard lock(owner_.mutex_);
      if (owner_.events_error_) return std::unexpected(*owner_.events_error_);
      // Hands back the events since the last take and resets the count; a scripted error returns
      // first and leaves the count untouched.
      return std::exchange(owner_.events_[key_], 0);
    }

   private:
    FakePrintSpooler& owner_;
    WatchKey key_;
  };

  const PrinterDestination* find_printer(std::string_view name) const {
    auto it = std::ranges::find(printers_, name, &PrinterDestination::name);
    return it == printers_.end() ? nullptr : &*it;
  }
  const Job* find_job(std::string_view printer, std::uint32_t id) const {
    auto it = jobs_.find(std::string(printer));
    if (it == jobs_.end()) return nullptr;
    for (const auto& job : it->second) {
      if (job.listed.id == id) return &job;
    }
    return nullptr;
  }
  std::filesystem::path file_path(std::uint32_t job_id) const {
    char name[32];
    // Pads to at least five digits: job 42 gives "d00042-001", and job 123456 gives "d123456-001".
    std::snprintf(name, sizeof name, "d%05u-001", job_id);
    return spool_folder_ / name;
  }

  mutable std::mutex mutex_;
  std::vector<PrinterDestination> printers_;
  std::optional<std::string> default_;
  std::map<std::string, std::deque<Job>> jobs_;
  std::map<WatchKey, std::uint32_t> events_;
  int next_watch_ = 0;
  int watches_started_ = 0;
  int job_listings_ = 0;
  std::optional<std::string> listing_error_;
  std::optional<std::string> jobs_error_;
  std::optional<std::string> watch_error_;
  std::optional<std::string> events_error_;
  std::optional<RawPrintError> print_error_;
  std::filesystem::path spool_folder_ = "/var/spool/cups";
  std::vector<Printed> printed_;
  std::uint32_t next_job_id_ = 1;
};

}  // namespace mercavo::platform
