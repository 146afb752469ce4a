// The print spooler on CUPS: IPP requests to the server that the client library finds
// (CUPS_SERVER, client.conf, else the local one), one connection per call. New jobs come from
// an IPP pull subscription ("ippget") with a finite lease, renewed while the watch lives and
// cancelled when it ends; where the server refuses a subscription, from listing the queue.
// CUPS hands no job's document to clients, so a job's data is read from the server's request
// root (the spool file "d{id:05}-001"), named in cups-files.conf of the server root.

#include <cups/cups.h>
#include <cups/ipp.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/linux/process_lifetime.hpp"
#include "platform/print_spooler.hpp"

namespace mercavo::platform {
namespace {

using HttpPtr = std::unique_ptr<http_t, decltype(&httpClose)>;
using IppPtr = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

// Opens a new blocking connection to the server the CUPS client library names, on its IPP port,
// using its encryption setting. The result is null on failure. Every caller gets its own
// connection, which httpClose shuts when the pointer goes.
HttpPtr connect_server() {
  HttpPtr http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                            static_cast<int>(kSpoolerConnectLimit.count()), nullptr),
               &httpClose);
  // A server that stops answering fails the exchange after this wait (no callback extends it).
  if (http) {
    // httpSetTimeout takes seconds as a double, so the limit is converted from its duration type.
    httpSetTimeout(http.get(), std::chrono::duration<double>(kSpoolerAnswerLimit).count(), nullptr,
                   nullptr);
  }
  return http;
}

// If CUPS has no message, the status code is shown as four hex digits.
std::string last_error_text() {
  const char* text = cupsLastErrorString();
  if (text != nullptr && *text != '\0') return text;
  return fmt::format("error de IPP 0x{:04X}", static_cast<unsigned>(cupsLastError()));
}

std::string server_unreachable() {
  return fmt::format("no se pudo conectar con el servidor de impresión ({})", cupsServer());
}

// Always addresses localhost, at the path /printers/{name}. HTTP_URI_CODING_ALL percent-encodes
// the name within the path.
std::string printer_uri(std::string_view name) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", std::string(name).c_str());
  return uri;
}

// A name CUPS could give a queue; anything else would change the request's address.
bool valid_queue_name(std::string_view name) {
  // Example: "Office printer" is rejected for its space, and "a/b" for its slash; any name longer
  // than 127 bytes is rejected too.
  return !name.empty() && name.size() <= 127 && std::ranges::none_of(name, [](unsigned char c) {
    return c <= ' ' || c == 127 || c == '/' || c == '\\' || c == '?' || c == '#' || c == '\'' ||
           c == '"';
  });
}

std::string unknown_printer(std::string_view name) {
  return fmt::format("la impresora \"{}\" no existe", name);
}

// An empty printer adds no printer-uri, as a server-wide request such as CUPS-Get-Printers needs.
// requesting-user-name is the CUPS client's current user.
IppPtr new_request(ipp_op_t op, std::string_view printer) {
  IppPtr request(ippNewRequest(op), &ippDelete);
  if (!printer.empty()) {
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printer_uri(printer).c_str());
  }
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
}

// Sends the request (which cupsDoRequest consumes) and returns the answer when it succeeded.
std::expected<IppPtr, std::string> do_request(http_t* http, IppPtr request, const char* resource) {
  // cupsDoRequest takes ownership of the request, so it is released here rather than deleted.
  // Statuses up to successful-ok-events-complete count as success; anything higher is an error.
  IppPtr response(cupsDoRequest(http, request.release(), resource), &ippDelete);
  if (!response || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
    return std::unexpected(last_error_text());
  }
  return response;
}

std::string text_of(ipp_attribute_t* attr) {
  if (attr == nullptr) return {};
  const char* text = ippGetString(attr, 0, nullptr);
  return text != nullptr ? text : "";
}

// The server root where the server's configuration lives (CUPS_SERVERROOT, else /etc/cups).
std::filesystem::path server_root() {
  const char* root = std::getenv("CUPS_SERVERROOT");
  // An empty CUPS_SERVERROOT counts as unset.
  return root != nullptr && *root != '\0' ? std::filesystem::path(root) : "/etc/cups";
}

// The value of a top-level directive of a CUPS configuration file, when the file can be read
// and names it.
std::optional<std::string> config_directive(const std::filesystem::path& file,
                                            std::string_view directive) {
  // Reads the file line by line and skips comments and blank lines. Lines opening a <Section>
  // raise the depth and </Section> lines lower it, so only directives outside every section match.
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  int depth = 0;
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (line[start] == '<') {
      depth += line.compare(start, 2, "</") == 0 ? -1 : 1;
      continue;
    }
    if (depth != 0) continue;
    const auto name_end = line.find_first_of(" \t", start);
    if (name_end == std::string::npos) continue;
    // The name matches regardless of case but must have the same length. Example: "requestroot /x"
    // matches RequestRoot, while "RequestRootDir /x" does not. A line without whitespace after the
    // name has no value and is skipped.
    if (strncasecmp(line.c_str() + start, directive.data(), directive.size()) != 0 ||
        name_end - start != directive.size()) {
      continue;
    }
    auto value = line.substr(line.find_first_not_of(" \t", name_end));
    // Trailing spaces, tabs and a CR from a file with DOS line ends are trimmed off the value.
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.pop_back();
    return value;
  }
  return std::nullopt;
}

bool server_keeps_job_files() {
  // CUPS keeps job files for a day unless told otherwise.
  const auto value = config_directive(server_root() / "cupsd.conf", "PreserveJobFiles");
  // An unreadable file or an absent directive counts as keeping the files.
  if (!value) return true;
  // Read like the directive's name: letters of either case.
  for (const char* off : {"no", "off", "false", "0"}) {
    if (strcasecmp(value->c_str(), off) == 0) return false;
  }
  return true;
}

// Builds one destination from the printer group that starts at attr. Because attr is taken by
// reference, it is left on the first attribute after that group, and the caller resumes from
// there.
PrinterDestination destination_from(ipp_t* response, ipp_attribute_t*& attr,
                                    const std::string& default_name, bool keeps_files) {
  PrinterDestination printer;
  std::string make_and_model;
  std::string format_default;
  for (; attr != nullptr && ippGetGroupTag(attr) == IPP_TAG_PRINTER;
       attr = ippNextAttribute(response)) {
    const char* name = ippGetName(attr);
    if (name == nullptr) continue;
    const std::string_view key = name;
    if (key == "printer-name") {
      printer.name = text_of(attr);
    } else if (key == "device-uri") {
      printer.port = text_of(attr);
    } else if (key == "printer-make-and-model") {
      make_and_model = text_of(attr);
    } else if (key == "printer-state") {
      printer.state = ippGetInteger(attr, 0);
    } else if (key == "printer-state-reasons") {
      for (int i = 0; i < ippGetCount(attr); ++i) {
        const char* reason = ippGetString(attr, i, nullptr);
        if (reason != nullptr) printer.state_reasons.emplace_back(reason);
      }
    } else if (key == "printer-is-accepting-jobs") {
      printer.accepting_jobs = ippGetBoolean(attr, 0) != 0;
    } else if (key == "document-format-default") {
      format_default = text_of(attr);
    }
  }
  printer.driver = make_and_model;
  printer.is_default = !default_name.empty() && printer.name == default_name;
  // Any reason other than "none" counts as a problem, except those ending in "-report". Example:
  // "media-empty-warning" counts, "toner-low-report" does not, and "offline-report" does.
  const bool reports_problem = std::ranges::any_of(printer.state_reasons, [](const auto& r) {
    if (r == "none") return false;
    // "-report" reasons are informational, except that the device is offline.
    return !(r.ends_with("-report") && r != "offline-report");
  });
  // A printer is shown offline when it is stopped, when it refuses new jobs, or when any reason
  // counts as a problem.
  printer.offline =
      printer.state == IPP_PSTATE_STOPPED || !printer.accepting_jobs || reports_problem;
  // A queue with no make and model, or the one CUPS labels "Local Raw Printer", takes data as it
  // is, so its datatype is "RAW"; any other uses its default document format.
  const bool raw = make_and_model.empty() || make_and_model == "Local Raw Printer";
  printer.datatype = raw ? std::string("RAW") : format_default;
  printer.keep_printed_jobs = keeps_files;
  return printer;
}

constexpr const char* kPrinterAttributes[] = {"printer-name",
                                              "device-uri",
                                              "printer-make-and-model",
                                              "printer-state",
                                              "printer-state-reasons",
                                              "printer-is-accepting-jobs",
                                              "document-format-default",
                                              "printer-type"};

// Asks for one printer with Get-Printer-Attributes when only is set, or for every printer with
// CUPS-Get-Printers. The default printer's name and the job-files setting are read once and shared
// by all entries.
std::expected<std::vector<PrinterDestination>, std::string> query_printers(
    std::optional<std::string_view> only) {
  auto http = connect_server();
  if (!http) return std::unexpected(server_unreachable());
  auto request = new_request(only ? IPP_OP_GET_PRINTER_ATTRIBUTES : IPP_OP_CUPS_GET_PRINTERS,
                             only.value_or(std::string_view{}));
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kPrinterAttributes)), nullptr, kPrinterAttributes);
  auto response = do_request(http.get(), std::move(request), "/");
  if (!response) return std::unexpected(response.error());
  const char* default_dest = cupsGetDefault2(http.get());
  const std::string default_name = default_dest != nullptr ? default_dest : "";
  const bool keeps_files = server_keeps_job_files();
  std::vector<PrinterDestination> printers;
  ipp_t* answer = response->get();
  // Attributes outside printer groups are stepped over here; destination_from itself moves attr
  // past each printer group it reads.
  for (ipp_attribute_t* attr = ippFirstAttribute(answer); attr != nullptr;) {
    if (ippGetGroupTag(attr) != IPP_TAG_PRINTER) {
      attr = ippNextAttribute(answer);
      continue;
    }
    auto printer = destination_from(answer, attr, default_name, keeps_files);
    // A group that carries no printer-name is dropped.
    if (!printer.name.empty()) printers.push_back(std::move(printer));
  }
  return printers;
}

// Lists every job of a queue, whatever its state and whoever sent it (my-jobs is false), sorted by
// id. Entries with the same id keep the server's order.
std::expected<std::vector<SpoolerJob>, std::string> query_jobs(std::string_view printer) {
  if (!valid_queue_name(printer)) return std::unexpected(unknown_printer(printer));
  auto http = connect_server();
  if (!http) return std::unexpected(server_unreachable());
  auto request = new_request(IPP_OP_GET_JOBS, printer);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  ippAddBoolean(request.get(), IPP_TAG_OPERATION, "my-jobs", 0);
  static const char* const kJobAttributes[] = {"job-id", "job-name", "job-state",
                                               "job-state-reasons", "document-format"};
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kJobAttributes)), nullptr, kJobAttributes);
  auto response = do_request(http.get(), std::move(request), "/");
  if (!response) return std::unexpected(response.error());
  std::vector<SpoolerJob> jobs;
  ipp_t* answer = response->get();
  for (ipp_attribute_t* attr = ippFirstAttribute(answer); attr != nullptr;) {
    if (ippGetGroupTag(attr) != IPP_TAG_JOB) {
      attr = ippNextAttribute(answer);
      continue;
    }
    SpoolerJob job;
    for (; attr != nullptr && ippGetGroupTag(attr) == IPP_TAG_JOB;
         attr = ippNextAttribute(answer)) {
      const char* name = ippGetName(attr);
      if (name == nullptr) continue;
      const std::string_view key = name;
      if (key == "job-id") {
        // A negative id is clamped to 0, which drops the job below.
        job.id = static_cast<std::uint32_t>(std::max(0, ippGetInteger(attr, 0)));
      } else if (key == "job-name") {
        job.document = text_of(attr);
      } else if (key == "document-format") {
        job.datatype = text_of(attr);
      } else if (key == "job-state") {
        // Canceled, aborted and completed are the states at or above canceled, so all three count
        // as finished.
        job.completed = ippGetInteger(attr, 0) >= IPP_JSTATE_CANCELED;
      } else if (key == "job-state-reasons") {
        for (int i = 0; i < ippGetCount(attr); ++i) {
          const char* reason = ippGetString(attr, i, nullptr);
          // job-incoming means the job's data is still being received.
          if (reason != nullptr && std::string_view(reason) == "job-incoming") job.spooling = true;
        }
      }
    }
    if (job.id != 0) jobs.push_back(std::move(job));
  }
  std::ranges::stable_sort(jobs, {}, &SpoolerJob::id);
  return jobs;
}

// New jobs from an IPP pull subscription; the lease is renewed at half its length.
class SubscriptionWatch final : public JobWatch {
 public:
  // The subscription is renewed only inside take_new_job_events, once half the lease has passed.
  // It therefore lives on only while that method runs at least once per lease.
  static constexpr int kLeaseSeconds = 120;

  SubscriptionWatch(std::string printer, int id)
      : printer_(std::move(printer)), id_(id), renewed_(now()) {}

  // Cancels the subscription on the server. Any failure is ignored, which leaves the subscription
  // to end when its lease runs out.
  ~SubscriptionWatch() override {
    auto http = connect_server();
    if (!http) return;
    auto request = new_request(IPP_OP_CANCEL_SUBSCRIPTION, printer_);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id_);
    (void)do_request(http.get(), std::move(request), "/");
  }

  // Renews the lease when it is due, then fetches the notifications from next_sequence_ on without
  // waiting. It returns how many new job-created events there were.
  std::expected<std::uint32_t, std::string> take_new_job_events() override {
    auto http = connect_server();
    if (!http) return std::unexpected(server_unreachable());
    if (now() - renewed_ >= std::chrono::seconds(kLeaseSeconds / 2)) {
      auto renew = new_request(IPP_OP_RENEW_SUBSCRIPTION, printer_);
      ippAddInteger(renew.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id_);
      ippAddInteger(renew.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                    kLeaseSeconds);
      auto renewed = do_request(http.get(), std::move(renew), "/");
      if (!renewed) return std::unexpected(renewed.error());
      renewed_ = now();
    }
    auto request = new_request(IPP_OP_GET_NOTIFICATIONS, printer_);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids",
                  id_);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers",
                  next_sequence_);
    ippAddBoolean(request.get(), IPP_TAG_OPERATION, "notify-wait", 0);
    auto response = do_request(http.get(), std::move(request), "/");
    if (!response) return std::unexpected(response.error());
    std::uint32_t events = 0;
    ipp_t* answer = response->get();
    int sequence = 0;
    bool created = false;
    // Counts an event only if its sequence number has not been seen, so a notification the server
    // sends again is not counted twice. Example: with next_sequence_ 5, events 5 and 6 give 2 and
    // set it to 7; a repeated 6 later adds nothing.
    auto finish_event = [&] {
      if (sequence >= next_sequence_) {
        next_sequence_ = sequence + 1;
        if (created) ++events;
      }
      sequence = 0;
      created = false;
    };
    ipp_tag_t group = IPP_TAG_ZERO;
    for (ipp_attribute_t* attr = ippFirstAttribute(answer); attr != nullptr;
         attr = ippNextAttribute(answer)) {
      const char* name = ippGetName(attr);
      // An attribute without a name is a separator between events in the same group.
      if (name == nullptr || ippGetGroupTag(attr) != group) {
        // A separator or a new group ends the previous event.
        if (group == IPP_TAG_EVENT_NOTIFICATION) finish_event();
        group = ippGetGroupTag(attr);
        if (name == nullptr) continue;
      }
      if (group != IPP_TAG_EVENT_NOTIFICATION) continue;
      const std::string_view key = name;
      if (key == "notify-sequence-number") {
        sequence = ippGetInteger(attr, 0);
      } else if (key == "notify-subscribed-event") {
        created = text_of(attr) == "job-created";
      }
    }
    // The last event has no separator after it, so it is closed here.
    if (group == IPP_TAG_EVENT_NOTIFICATION) finish_event();
    return events;
  }

 private:
  static std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

  std::string printer_;
  int id_;
  // The sequence number of the first notification not yet taken; IPP numbers start at 1.
  int next_sequence_ = 1;
  std::chrono::steady_clock::time_point renewed_;
};

// New jobs from listing the queue: every id above the highest one seen counts once.
class ListingWatch final : public JobWatch {
 public:
  // highest is the largest id from the listing made when the watch began. Example: with highest
  // 12, a listing of 11, 13 and 14 yields 2 and sets it to 14.
  ListingWatch(std::string printer, std::uint32_t highest)
      : printer_(std::move(printer)), highest_(highest) {}

  std::expected<std::uint32_t, std::string> take_new_job_events() override {
    auto jobs = query_jobs(printer_);
    if (!jobs) return std::unexpected(jobs.error());
    std::uint32_t events = 0;
    // The listing is sorted by id, so highest_ only grows within one pass and each new id counts
    // once.
    for (const auto& job : *jobs) {
      if (job.id > highest_) {
        highest_ = job.id;
        ++events;
      }
    }
    return events;
  }

 private:
  std::string printer_;
  std::uint32_t highest_;
};

class CupsPrintSpooler final : public PrintSpooler {
 public:
  std::vector<PrinterDestination> list_printers() override {
    auto printers = query_printers(std::nullopt);
    // Any failure yields an empty list.
    return printers ? std::move(*printers) : std::vector<PrinterDestination>{};
  }

  std::optional<std::string> default_printer() override {
    auto http = connect_server();
    if (!http) return std::nullopt;
    const char* name = cupsGetDefault2(http.get());
    // A missing or empty default name counts as no default printer.
    if (name == nullptr || *name == '\0') return std::nullopt;
    return std::string(name);
  }

  std::expected<PrinterDestination, std::string> open_printer(std::string_view name) override {
    if (!valid_queue_name(name)) return std::unexpected(unknown_printer(name));
    auto printers = query_printers(name);
    if (!printers) return std::unexpected(printers.error());
    if (printers->empty())
      return std::unexpected(fmt::format("la impresora \"{}\" no existe", name));
    // The request names one queue, so the first destination is the one asked for.
    return std::move(printers->front());
  }

  std::expected<std::vector<SpoolerJob>, std::string> list_jobs(std::string_view printer) override {
    return query_jobs(printer);
  }

  // Tries a pull subscription to job-created events first. It is used only when the server answers
  // with a subscription id; otherwise the watch falls back to listing the queue.
  std::expected<std::unique_ptr<JobWatch>, std::string> watch_new_jobs(
      std::string_view printer) override {
    if (!valid_queue_name(printer)) return std::unexpected(unknown_printer(printer));
    auto http = connect_server();
    if (!http) return std::unexpected(server_unreachable());
    auto request = new_request(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, printer);
    ippAddString(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method",
                 nullptr, "ippget");
    ippAddString(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", nullptr,
                 "job-created");
    ippAddInteger(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                  SubscriptionWatch::kLeaseSeconds);
    auto response = do_request(http.get(), std::move(request), "/");
    if (response) {
      ipp_attribute_t* id =
          ippFindAttribute(response->get(), "notify-subscription-id", IPP_TAG_INTEGER);
      if (id != nullptr) {
        return std::make_unique<SubscriptionWatch>(std::string(printer), ippGetInteger(id, 0));
      }
    }
    // Refused: follow the queue by listing it.
    auto jobs = query_jobs(printer);
    if (!jobs) return std::unexpected(jobs.error());
    std::uint32_t highest = 0;
    for (const auto& job : *jobs) highest = std::max(highest, job.id);
    return std::make_unique<ListingWatch>(std::string(printer), highest);
  }

  // Always fails, because the job's data is read from its spool file instead.
  std::expected<std::string, std::string> read_job_data(std::string_view, std::uint32_t,
                                                        std::size_t) override {
    return std::unexpected(
        std::string("CUPS no entrega los datos de un trabajo; se leen de su archivo en la cola"));
  }

  std::filesystem::path spool_folder() override {
    auto root = config_directive(server_root() / "cups-files.conf", "RequestRoot");
    // Falls back to /var/spool/cups when cups-files.conf cannot be read, has no RequestRoot, or
    // gives it no value.
    return root && !root->empty() ? std::filesystem::path(*root) : "/var/spool/cups";
  }

  std::filesystem::path spool_file_path(std::uint32_t job_id) override {
    // Example: job 42 gives "d00042-001". Ids above 99999 simply take more digits.
    return spool_folder() / fmt::format("d{:05}-001", job_id);
  }

  std::expected<SpoolFileData, SpoolFileError> read_spool_file(std::uint32_t job_id,
                                                               std::size_t max_bytes) override {
    // size reports the whole file's length, while data holds at most max_bytes of it. Example: a
    // 10000-byte file read with a max of 4096 gives size 10000 and 4096 bytes of data.
    const auto path = spool_file_path(job_id);
    auto fail = [&](int code) {
      char buffer[256];
      // This is the GNU form of strerror_r, which returns a pointer to the message; that pointer
      // may not point into buffer, so the return value is used.
      const char* message = strerror_r(code, buffer, sizeof buffer);
      return std::unexpected(SpoolFileError{path.string(), message, code});
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int code = errno;
      ::close(fd);
      return fail(code);
    }
    SpoolFileData result;
    // A negative st_size is taken as 0.
    result.size = static_cast<std::uint64_t>(std::max<off_t>(0, info.st_size));
    result.data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(result.size, max_bytes)));
    std::size_t filled = 0;
    while (filled < result.data.size()) {
      const ssize_t n = ::read(fd, result.data.data() + filled, result.data.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int code = errno;
        ::close(fd);
        return fail(code);
      }
      if (n == 0) break;  // the file shrank meanwhile
      filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The buffer is cut to the bytes actually read, in case the file shrank.
    result.data.resize(filled);
    return result;
  }

  // Checks that the queue exists, then creates a job, sends the data as one raw document and
  // finishes it. It returns the job's id, and each error says which step failed.
  std::expected<std::uint32_t, RawPrintError> print_raw(std::string_view printer,
                                                        std::string_view document,
                                                        std::string_view data) override {
    using Step = RawPrintError::Step;
    auto http = connect_server();
    if (!http) return std::unexpected(RawPrintError{Step::open, server_unreachable()});
    const std::string name(printer);
    auto found = open_printer(printer);
    if (!found) return std::unexpected(RawPrintError{Step::open, found.error()});
    const std::string title(document);
    const int job = cupsCreateJob(http.get(), name.c_str(), title.c_str(), 0, nullptr);
    if (job <= 0) return std::unexpected(RawPrintError{Step::start, last_error_text()});
    // A document start that does not answer HTTP_STATUS_CONTINUE failed, and the job just created
    // is cancelled so it does not stay empty in the queue.
    if (cupsStartDocument(http.get(), name.c_str(), job, title.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
      const auto message = last_error_text();
      cupsCancelJob2(http.get(), name.c_str(), job, 0);
      return std::unexpected(RawPrintError{Step::start, message});
    }
    // Empty data sends no write, so the document is finished without a body.
    if (!data.empty() &&
        cupsWriteRequestData(http.get(), data.data(), data.size()) != HTTP_STATUS_CONTINUE) {
      const auto message = last_error_text();
      (void)cupsFinishDocument(http.get(), name.c_str());
      cupsCancelJob2(http.get(), name.c_str(), job, 0);
      return std::unexpected(RawPrintError{Step::write, message});
    }
    // Statuses above successful-ok-events-complete from finishing the document count as a write
    // failure.
    if (cupsFinishDocument(http.get(), name.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
      return std::unexpected(RawPrintError{Step::write, last_error_text()});
    }
    return static_cast<std::uint32_t>(job);
  }
};

}  // namespace

PrintSpooler& system_print_spooler() {
  static ProcessLifetime<CupsPrintSpooler> spooler;
  return spooler.get();
}

}  // namespace mercavo::platform
