/*
 * Runs a one-off watch of a printer with its own local queue and counter, stopping once a job
 * lands or kProbeSeconds pass. It then saves support copies of that job: the raw spool data, each
 * embedded EMF page, the first kMaxRenderedPages pages rendered as PNG, and any ESC/POS bit image
 * as PNG. Each copy written is appended to the job's `saved` list.
 */
#include "spool/ticket_probe.hpp"

#include <fmt/core.h>

#include "capture/capture_file_names.hpp"
#include "capture/png_writer.hpp"
#include "emf/emf_find.hpp"
#include "emf/emf_job.hpp"
#include "emf/emf_render.hpp"
#include "escpos/escpos_raster.hpp"
#include "records/data_folder.hpp"

namespace mercavo {

std::expected<SpoolJob, std::string> ticket_probe_body(const PrintCapture& capture,
                                                       platform::FileSystem& files,
                                                       const std::filesystem::path& captures_dir,
                                                       std::string_view printer, bool generic) {
  const std::int64_t start = capture.clock.steady_ms();
  PrintJobQueue queue;
  std::atomic<std::uint64_t> jobs_seen{0};
  // Asked by the watch before each wait and after each batch. It turns false once 60 whole seconds
  // have elapsed (integer division, so 59999 ms still continues) or as soon as the queue holds a
  // job.
  auto probe_should_continue = [&] {
    if ((capture.clock.steady_ms() - start) / 1000 >= kProbeSeconds) return false;
    std::lock_guard lock(queue.mutex);
    return queue.jobs.empty();
  };
  auto watched =
      watch_print_queue(capture, printer, jobs_seen, queue, generic, probe_should_continue);
  if (!watched) return std::unexpected(watched.error());

  SpoolJob job;
  {
    std::lock_guard lock(queue.mutex);
    if (queue.jobs.empty()) {
      return std::unexpected(fmt::format(
          "No llegó ningún trabajo a \"{}\" en {} s. Imprime o reimprime un ticket desde tu punto "
          "de venta.",
          printer, kProbeSeconds));
    }
    // Only the oldest job in the local queue is returned; any others captured in the same batch
    // are dropped with the queue.
    job = std::move(queue.jobs.front());
  }

  (void)files.create_directories(captures_dir);
  // Outside text never shapes a file name; these parts are digits already, kept safe anyway.
  const std::string stamp = file_name_text(file_stamp(capture.clock.local_now()));
  const std::string base = file_name_text(fmt::format("ticket-{}-trabajo{}", stamp, job.job_id));
  auto save = [&](const std::string& name, std::string_view bytes) {
    const auto path = captures_dir / name;
    if (save_file_atomic(path, bytes, files)) job.saved.push_back(path.string());
  };
  auto save_png = [&](const std::string& name, const BgraImage& image) {
    const auto path = captures_dir / name;
    if (write_png_file(files, path, image)) job.saved.push_back(path.string());
  };

  save(base + ".spl", job.raw);
  // The search for pages and images uses the data cut at the same limit as capture, while the .spl
  // copy above holds all of `job.raw`.
  const std::string_view data = std::string_view(job.raw).substr(0, kSpoolDataLimit);
  const auto emfs = find_embedded_emfs(data);
  for (std::size_t i = 0; i < emfs.size(); ++i) {
    const auto bytes = emf_bytes(data, emfs[i]);
    save(fmt::format("ticket-{}-{}.emf", stamp, i), bytes);
    // Every page's .emf is saved, but pages from index kMaxRenderedPages onwards are not rendered
    // to PNG.
    if (i >= kMaxRenderedPages) continue;
    if (auto page = render_emf_bitmap(capture.player, bytes)) {
      save_png(fmt::format("ticket-{}-{}.png", stamp, i), *page);
    }
  }
  if (auto image = extract_escpos_raster(data)) {
    save_png(base + ".png", spool_image_to_bgra(*image));
  }
  return job;
}

}  // namespace mercavo
