/*
 * Watches one printer's queue and turns each new job into a decoded SpoolJob. watch_print_queue
 * records the jobs present at start, then polls for new-job events. For each batch it lists the
 * recent jobs and captures each id not seen before: it waits while the job is still spooling,
 * reads its bytes from the printer or else from the spool file, decodes them as EMF or raw data
 * into lines and a cart, and pushes the result into the bounded shared queue under its mutex.
 * Failures while reading or decoding go into the job's errors, and the job is still queued.
 */
#include "spool/print_capture.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "base/clock_text.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "capture/ocr_image.hpp"
#include "capture/screen_recognizer.hpp"
#include "capture/second_reading.hpp"
#include "cart_parse/cart_parser.hpp"
#include "emf/emf_find.hpp"
#include "emf/emf_job.hpp"
#include "escpos/escpos_job.hpp"
#include "layout/calibration_check.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kDocumentChars = 120;
// CUPS is asked for new jobs this often: a receipt is seen about 0.1 s after it is queued on
// average, at a few local requests a second.
constexpr auto kPollInterval = 200ms;

// The first `count` code points of the text.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t taken = 0;
  for (const Utf8Char c : Utf8Chars(text)) {
    // Cuts at the byte offset where code point count + 1 begins: "añoX" with count 3 gives "año".
    if (taken == count) return to_valid_utf8(text.substr(0, c.offset));
    ++taken;
  }
  return to_valid_utf8(text);
}

bool datatype_names_emf(std::string_view datatype) {
  std::string upper(datatype);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A case-insensitive substring test, so a datatype such as "nt emf 1.008" counts.
  return upper.find("EMF") != std::string::npos;
}

// Waits while the spooler is still receiving the job: up to 2 whole seconds past the start.
void wait_while_spooling(const PrintCapture& capture, std::string_view printer,
                         std::uint32_t job_id) {
  if (!capture.spooler.open_printer(printer)) return;
  const std::int64_t start = capture.clock.steady_ms();
  // Integer division keeps the loop going while under 3000 ms have passed; at 2999 ms, 2999 / 1000
  // is 2, so it checks once more.
  while ((capture.clock.steady_ms() - start) / 1000 <= 2) {
    auto jobs = capture.spooler.list_jobs(printer);
    if (!jobs) return;
    const auto it = std::ranges::find(*jobs, job_id, &platform::SpoolerJob::id);
    // Stops as soon as listing fails, the job has left the list or it is no longer spooling.
    if (it == jobs->end() || !it->spooling) return;
    capture.clock.sleep_for(100ms);
  }
}

void read_job_data(const PrintCapture& capture, std::string_view printer, SpoolJob& job) {
  auto data = capture.spooler.read_job_data(printer, job.job_id, kSpoolDataLimit);
  // Empty data counts as a failure, so the spool file is tried next.
  if (data && !data->empty()) {
    job.source = "ReadPrinter";
    job.bytes = data->size();
    job.raw = std::move(*data);
    return;
  }
  job.errors.push_back(data ? std::string("ReadPrinter no regresó datos")
                            : fmt::format("ReadPrinter: {}", data.error()));
  // The spool-file road.
  auto file = capture.spooler.read_spool_file(job.job_id, kSpoolDataLimit);
  if (!file) {
    job.errors.push_back(fmt::format("{}: {} (código {})", file.error().path, file.error().message,
                                     file.error().code));
    return;
  }
  if (file->size == 0 || file->data.empty()) {
    job.errors.push_back(
        fmt::format("{} está vacío", capture.spooler.spool_file_path(job.job_id).string()));
    return;
  }
  job.source = "SPL";
  job.bytes = file->data.size();
  job.raw = std::move(file->data);
}

}  // namespace

PrintCapture system_print_capture() {
  return {platform::system_print_spooler(), platform::system_clock(), screen_text_recognizer(),
          platform::system_emf_player()};
}

std::vector<platform::SpoolerJob> list_printer_jobs(platform::PrintSpooler& spooler,
                                                    std::string_view printer) {
  auto jobs = spooler.list_jobs(printer);
  // A failed listing yields no jobs rather than an error.
  if (!jobs) return {};
  // The spooler lists finished jobs too, oldest first: the newest ones are those that matter.
  if (jobs->size() > kListedJobs) {
    // Keeps only the last kListedJobs entries, which are the newest.
    jobs->erase(jobs->begin(), jobs->end() - static_cast<std::ptrdiff_t>(kListedJobs));
  }
  return std::move(*jobs);
}

void decode_spool_data(SpoolJob& job, bool generic, platform::TextRecognizer& recognizer,
                       platform::EmfPlayer& player) {
  if (job.raw.empty()) return;
  // Whatever road the data came by, no more than the limit is decoded.
  const std::string_view data = std::string_view(job.raw).substr(0, kSpoolDataLimit);
  const auto emfs = find_embedded_emfs(data);
  // A receipt read from pictures whose lines disagree with its total, or that shows no total,
  // is read again other ways before it is used.
  const LinesCheck disagrees = [generic](const std::vector<std::string>& lines) {
    std::vector<std::string> kept = lines;
    if (kept.size() > kJobLines) kept.resize(kJobLines);
    return cart_disagrees(parse_cart_rows(kept, generic), true);
  };
  // The EMF decoder runs when EMFs are found in the data or the datatype names EMF, and the raw
  // decoder otherwise.
  DecodedJob decoded = !emfs.empty() || datatype_names_emf(job.datatype)
                           ? decode_emf_job(data, emfs, recognizer, player, disagrees)
                           : decode_raw_job(data, recognizer, disagrees);
  job.lines = std::move(decoded.lines);
  if (job.lines.size() > kJobLines) job.lines.resize(kJobLines);
  job.format = std::move(decoded.format);
  for (auto& e : decoded.errors) job.errors.push_back(std::move(e));
  job.cart = parse_cart_rows(job.lines, generic);
  // Read again and still at odds: the job says so.
  if (job.format.find("(OCR)") != std::string::npos && !job.cart->items.empty()) {
    if (!job.cart->total_cents) {
      job.errors.push_back("no se leyó el total del ticket en la imagen");
    } else if (!cart_is_consistent(*job.cart)) {
      std::int64_t sum = 0;
      // Sums with saturation, so very large amounts cannot overflow the sum.
      for (const CartItem& item : job.cart->items) sum = saturating_add(sum, item.amount_cents);
      job.errors.push_back(fmt::format("los renglones leídos del ticket suman {} y su total es {}",
                                       format_money_cents(sum),
                                       format_money_cents(*job.cart->total_cents)));
    }
  }
}

SpoolJob capture_spool_job(const PrintCapture& capture, std::string_view printer,
                           const platform::SpoolerJob& listed, bool generic) {
  SpoolJob job;
  job.at = format_clock_time(capture.clock);
  job.job_id = listed.id;
  job.datatype = listed.datatype;
  job.document = first_chars(listed.document, kDocumentChars);
  wait_while_spooling(capture, printer, listed.id);
  read_job_data(capture, printer, job);
  decode_spool_data(job, generic, capture.recognizer, capture.player);
  return job;
}

void push_spool_job(PrintJobQueue& queue, SpoolJob job) {
  std::lock_guard lock(queue.mutex);
  queue.jobs.push_back(std::move(job));
  while (queue.jobs.size() > kQueuedJobs) queue.jobs.pop_front();
}

std::expected<void, std::string> watch_print_queue(const PrintCapture& capture,
                                                   std::string_view printer,
                                                   std::atomic<std::uint64_t>& jobs_seen,
                                                   PrintJobQueue& queue, bool generic,
                                                   const std::function<bool()>& keep_running) {
  std::set<std::uint32_t> known;
  // Jobs already listed before watching starts are never captured.
  for (const auto& job : list_printer_jobs(capture.spooler, printer)) known.insert(job.id);
  if (auto opened = capture.spooler.open_printer(printer); !opened) {
    return std::unexpected(fmt::format("OpenPrinter: {}", opened.error()));
  }
  auto watch = capture.spooler.watch_new_jobs(printer);
  if (!watch) {
    return std::unexpected(std::string("El sistema no deja vigilar la cola de esta impresora."));
  }
  while (keep_running()) {
    auto events = (*watch)->take_new_job_events();
    if (!events) return std::unexpected(events.error());
    // With no new events it sleeps one poll interval before asking again.
    if (*events == 0) {
      capture.clock.sleep_for(kPollInterval);
      continue;
    }
    // Counts events, which need not equal the number of jobs captured.
    jobs_seen.fetch_add(*events);
    for (const auto& listed : list_printer_jobs(capture.spooler, printer)) {
      // insert returns false for an id already known, so each job id is captured at most once.
      if (!known.insert(listed.id).second) continue;
      push_spool_job(queue, capture_spool_job(capture, printer, listed, generic));
    }
  }
  return {};
}

}  // namespace mercavo
