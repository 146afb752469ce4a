// Print queue capture over a scripted spooler: which jobs are taken, the roads to their data,
// the limits, the queue of the newest ten.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/fake/fake_emf_player.hpp"
#include "platform/fake/fake_print_spooler.hpp"
#include "platform/fake/fake_text_recognizer.hpp"
#include "platform/fake/step_clock.hpp"
#include "records/json_writer.hpp"
#include "records/window_read_json.hpp"
#include "spool/print_capture.hpp"
#include "support_files/receipt_builder.hpp"
#include "support_files/text_picture.hpp"

namespace mercavo {
namespace {

using Job = platform::FakePrintSpooler::Job;

Job raw_job(std::uint32_t id, std::string data, std::string document = "ticket") {
  Job job;
  job.listed = {id, std::move(document), "application/vnd.cups-raw", false, false};
  job.spooler_data = std::move(data);
  return job;
}

Job file_job(std::uint32_t id, std::optional<std::string> file) {
  Job job;
  job.listed = {id, "ticket", "application/vnd.cups-raw", false, true};
  job.spooler_error = "CUPS no entrega los datos de un trabajo";
  job.file_data = std::move(file);
  return job;
}

std::string compact_json(const SpoolJob& job) {
  JsonWriter w(JsonStyle::Compact, 128);
  serialize_spool_job(job, w);
  return w.take();
}

class PrintCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::PrinterDestination printer;
    printer.name = "Caja";
    spooler_.add_printer(printer);
    spooler_.set_spool_folder("/var/spool/cups");
  }

  // Runs the watch; `step(n)` is called at the n-th keep-running test (from 0) and says whether
  // to go on.
  std::expected<void, std::string> watch(std::function<bool(int)> step, bool generic = true) {
    int n = 0;
    return watch_print_queue(capture_, "Caja", seen_, queue_, generic,
                             [&] { return n < 1000 && step(n++); });
  }

  std::vector<SpoolJob> queued() {
    std::lock_guard lock(queue_.mutex);
    return {queue_.jobs.begin(), queue_.jobs.end()};
  }

  platform::FakePrintSpooler spooler_;
  platform::StepClock clock_;
  platform::FakeTextRecognizer ocr_;
  platform::FakeEmfPlayer player_;
  PrintCapture capture_{spooler_, clock_, ocr_, player_};
  std::atomic<std::uint64_t> seen_{0};
  PrintJobQueue queue_;
};

TEST_F(PrintCaptureTest, OnlyJobsAfterTheStartAreCaptured) {
  spooler_.add_job("Caja", raw_job(1, "VIEJO $1.00\n"), false);
  auto result = watch([&](int n) {
    if (n == 1) {
      spooler_.add_job("Caja", raw_job(2, "Folio: 77\nTOTAL $25.00\n"));
      spooler_.add_job("Caja", raw_job(3, "Gracias\n"));
    }
    return n < 4;
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(seen_.load(), 2u);
  const auto jobs = queued();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].job_id, 2u);
  EXPECT_EQ(jobs[0].source, "ReadPrinter");
  EXPECT_EQ(jobs[0].bytes, 23u);
  EXPECT_EQ(jobs[0].format, "RAW texto");
  EXPECT_EQ(jobs[0].at, "13:00:00");
  ASSERT_TRUE(jobs[0].cart.has_value());
  EXPECT_EQ(jobs[0].cart->total_cents, 2500);
  EXPECT_EQ(jobs[0].cart->folio, "77");
  EXPECT_EQ(jobs[1].format, "desconocido");
  EXPECT_EQ(spooler_.open_watches(), 0) << "the watch ends its notifications";
}

TEST_F(PrintCaptureTest, SpoolFileRoadAndItsErrors) {
  watch([&](int n) {
    if (n == 0) {
      spooler_.add_job("Caja", file_job(5, "TOTAL $3.00\n"));
      spooler_.add_job("Caja", file_job(6, std::string()));
      spooler_.add_job("Caja", file_job(7, std::nullopt));
    }
    return n < 2;
  });
  const auto jobs = queued();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].source, "SPL");
  EXPECT_EQ(jobs[0].bytes, 12u);
  EXPECT_EQ(jobs[0].errors,
            (std::vector<std::string>{"ReadPrinter: CUPS no entrega los datos de un trabajo"}));
  EXPECT_EQ(jobs[0].lines, (std::vector<std::string>{"TOTAL $3.00"}));

  EXPECT_EQ(jobs[1].source, std::nullopt);
  ASSERT_EQ(jobs[1].errors.size(), 2u);
  EXPECT_EQ(jobs[1].errors[1], "/var/spool/cups/d00006-001 está vacío");

  ASSERT_EQ(jobs[2].errors.size(), 2u);
  EXPECT_EQ(jobs[2].errors[1], "/var/spool/cups/d00007-001: No such file or directory (código 2)");
  // A job without data: source null, bytes 0, no lines, null cart, empty format.
  EXPECT_EQ(
      compact_json(jobs[2]),
      R"j({"at":"13:00:00","job_id":7,"document":"ticket","datatype":"application/vnd.cups-raw",)j"
      R"j("source":null,"bytes":0,"errors":["ReadPrinter: CUPS no entrega los datos de un trabajo",)j"
      R"j("/var/spool/cups/d00007-001: No such file or directory (código 2)"],"lines":[],)j"
      R"j("cart":null,"format":"","saved":[]})j");
}

TEST_F(PrintCaptureTest, DataIsCappedWhateverTheRoad) {
  const std::string big(3 << 20, '\0');
  watch([&](int n) {
    if (n == 0) {
      spooler_.add_job("Caja", raw_job(10, big));
      spooler_.add_job("Caja", file_job(11, big));
    }
    return n < 2;
  });
  const auto jobs = queued();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].bytes, 2'113'536u);
  EXPECT_EQ(jobs[0].raw.size(), 2'113'536u);
  EXPECT_EQ(jobs[1].bytes, 2'113'536u);
  EXPECT_EQ(jobs[1].raw.size(), 2'113'536u);
  // The raw data never reaches the JSON.
  EXPECT_LT(compact_json(jobs[0]).size(), 3000u);
}

TEST_F(PrintCaptureTest, NewestTenAreKept) {
  watch([&](int n) {
    if (n == 0) {
      for (std::uint32_t id = 1; id <= 11; ++id) {
        spooler_.add_job("Caja", raw_job(id, "TOTAL $1.00\n"));
      }
    }
    return n < 2;
  });
  const auto jobs = queued();
  ASSERT_EQ(jobs.size(), 10u);
  EXPECT_EQ(jobs.front().job_id, 2u);
  EXPECT_EQ(jobs.back().job_id, 11u);
  EXPECT_EQ(seen_.load(), 11u);
}

TEST_F(PrintCaptureTest, OnlyTheNewest64AreListed) {
  for (std::uint32_t id = 1; id <= 70; ++id) spooler_.add_job("Caja", raw_job(id, "x\n"), false);
  EXPECT_EQ(list_printer_jobs(spooler_, "Caja").size(), 64u);
  EXPECT_EQ(list_printer_jobs(spooler_, "Caja").front().id, 7u);
  watch([&](int n) {
    if (n == 0) spooler_.add_job("Caja", raw_job(71, "TOTAL $2.00\n"));
    return n < 2;
  });
  const auto jobs = queued();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].job_id, 71u);
}

TEST_F(PrintCaptureTest, DocumentNameIsCutByCharacters) {
  std::string name;
  for (int i = 0; i < 150; ++i) name += "é";
  watch([&](int n) {
    if (n == 0) spooler_.add_job("Caja", raw_job(3, "x\n", name));
    return n < 2;
  });
  const auto jobs = queued();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].document.size(), 240u);
}

TEST_F(PrintCaptureTest, WaitsWhileTheJobSpools) {
  auto job = raw_job(4, "TOTAL $1.00\n");
  job.spooling_listings = 5;
  auto slow = raw_job(5, "TOTAL $2.00\n");
  slow.spooling_listings = 1000;
  watch([&](int n) {
    if (n == 0) spooler_.add_job("Caja", job);
    if (n == 2) spooler_.add_job("Caja", slow);
    return n < 4;
  });
  ASSERT_EQ(queued().size(), 2u);
  // The first waited 4 × 100 ms (its first listing is the watch's own); the second gave up
  // after 3 s and was read anyway.
  EXPECT_EQ(queued()[1].lines, (std::vector<std::string>{"TOTAL $2.00"}));
  EXPECT_GE(clock_.steady_ms(), 3000 + 400);
  EXPECT_LT(clock_.steady_ms(), 3000 + 400 + 3 * 500 + 200);
}

TEST_F(PrintCaptureTest, ErrorsThatEndTheWatch) {
  {
    int n = 0;
    auto result = watch_print_queue(capture_, "Otra", seen_, queue_, true, [&] { return ++n < 3; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "OpenPrinter: The printer or class does not exist.");
  }
  spooler_.fail_watch("refused");
  auto refused = watch([](int) { return true; });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "El sistema no deja vigilar la cola de esta impresora.");
  spooler_.fail_watch(std::nullopt);
  EXPECT_EQ(spooler_.open_watches(), 0);
}

TEST_F(PrintCaptureTest, UnlistableQueueIsSilent) {
  spooler_.fail_jobs("sin lista");
  auto result = watch([&](int n) {
    if (n == 0) spooler_.add_job("Caja", raw_job(1, "x\n"));
    return n < 2;
  });
  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(seen_.load(), 1u);
  EXPECT_TRUE(queued().empty());
}

TEST(DecodeSpoolData, EmfDatatypeWithoutEmf) {
  platform::FakeTextRecognizer ocr;
  platform::FakeEmfPlayer player;
  SpoolJob job;
  job.datatype = "nt emf 1.008";
  job.raw = "no signature here";
  decode_spool_data(job, true, ocr, player);
  EXPECT_EQ(job.format, "EMF imagen (OCR)");
  EXPECT_TRUE(job.lines.empty());
  EXPECT_EQ(job.errors, (std::vector<std::string>{"no se encontró el EMF dentro del trabajo"}));
  EXPECT_TRUE(job.cart.has_value());
}

TEST(DecodeSpoolData, LinesAreCutTo200AndParsedWithTheRulesAsked) {
  platform::FakeTextRecognizer ocr;
  platform::FakeEmfPlayer player;
  SpoolJob job;
  for (int i = 0; i < 250; ++i) job.raw += "Pan $1.00\n";
  decode_spool_data(job, false, ocr, player);
  EXPECT_EQ(job.lines.size(), 200u);
  ASSERT_TRUE(job.cart.has_value());
  EXPECT_EQ(job.cart->items.size(), 200u);

  SpoolJob emf;
  const std::string page =
      test::build_emf({.texts = test::receipt_text_records({"Folio: 9", "TOTAL $4.00"})});
  emf.raw = test::build_emf_spool({page});
  emf.datatype = "application/octet-stream";
  decode_spool_data(emf, true, ocr, player);
  EXPECT_EQ(emf.format, "EMF texto");
  EXPECT_EQ(emf.cart->total_cents, 400);
}

}  // namespace
}  // namespace mercavo

namespace mercavo {
namespace {

// A receipt printed as a picture whose reading disagrees with its total every way it is read:
// the job says so; and one whose total could not be read at all.
TEST(DecodeSpoolData, AReceiptReadFromItsPictureThatStillDisagreesSaysSo) {
  test::TextPicture picture(64, 24);
  picture.fill(4, 4, 56, 16, 0x000000);
  test::EscposBuilder b;
  b.raster(picture.image());
  platform::FakeEmfPlayer player;
  struct Case {
    const char* what;
    std::string total;
    std::vector<std::string> errors;
  } cases[] = {
      {"the amounts miss the total",
       "$35.00",
       {"los renglones leídos del ticket suman $30.00 y su total es $35.00"}},
      {"a total within a peso agrees closely enough", "$31.00", {}},
      {"no total read", "", {"no se leyó el total del ticket en la imagen"}},
  };
  for (const auto& c : cases) {
    platform::FakeTextRecognizer ocr;
    std::vector<platform::OcrWord> words{{"Leche", 10, 10, 60, 12},
                                         {"2", 80, 10, 8, 12},
                                         {"$15.00", 100, 10, 50, 12},
                                         {"$30.00", 160, 10, 50, 12}};
    std::vector<platform::OcrLine> lines{{words}};
    if (!c.total.empty())
      lines.push_back({{{"TOTAL", 10, 40, 60, 12}, {c.total, 160, 40, 50, 12}}});
    ocr.set_default(lines);
    SpoolJob job;
    job.raw = b.data();
    decode_spool_data(job, true, ocr, player);
    EXPECT_EQ(job.format, "RAW imagen (OCR)") << c.what;
    EXPECT_EQ(job.errors, c.errors) << c.what;
    EXPECT_GT(ocr.call_count(), 1u) << c.what << ": read again";
  }

  // Text printed as text is not a reading: its lines are taken as printed.
  platform::FakeTextRecognizer ocr;
  SpoolJob text;
  text.raw = "Leche 2 $15.00 $30.00\nTOTAL $31.00\n";
  decode_spool_data(text, true, ocr, player);
  EXPECT_TRUE(text.errors.empty());
  EXPECT_EQ(ocr.call_count(), 0u);
}

TEST(DecodeSpoolData, NothingPastTheLimitIsDecoded) {
  platform::FakeTextRecognizer ocr;
  platform::FakeEmfPlayer player;
  SpoolJob job;
  job.raw = std::string(kSpoolDataLimit, '\0') + "Folio: 5\nTOTAL $9.99\n";
  decode_spool_data(job, true, ocr, player);
  EXPECT_TRUE(job.lines.empty());
  ASSERT_TRUE(job.cart.has_value());
  EXPECT_EQ(job.cart->total_cents, std::nullopt);
}

}  // namespace
}  // namespace mercavo

namespace mercavo {
namespace {

TEST_F(PrintCaptureTest, AnEventWithoutANewJobCapturesNothing) {
  auto result = watch([&](int n) {
    if (n == 0) spooler_.raise_event("Caja");
    return n < 3;
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(seen_.load(), 1u);
  EXPECT_TRUE(queued().empty());
}

}  // namespace
}  // namespace mercavo
