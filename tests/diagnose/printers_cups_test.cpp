// The printer list and the spool report against a private cupsd with queues of several kinds.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "diagnose/printer_list.hpp"
#include "diagnose/spool_report.hpp"
#include "support_files/private_cupsd.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo {
namespace {

// A PPD whose only job is to give the queue a make and model; the data goes out raw.
void add_queue_with_driver(test::PrivateCupsd& cupsd, const std::string& name,
                           const std::string& uri, const std::string& model) {
  testing::TempFolder scratch;
  const auto ppd = scratch / "driver.ppd";
  std::ofstream(ppd) << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                        "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                        "*PCFileName: \"PRUEBA.PPD\"\n*Manufacturer: \"Prueba\"\n"
                        "*Product: \"(Prueba)\"\n*ModelName: \""
                     << model << "\"\n*ShortNickName: \"" << model << "\"\n*NickName: \"" << model
                     << "\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
                        "*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n"
                        "*Throughput: \"1\"\n*cupsFilter: \"application/vnd.cups-raw 0 -\"\n"
                        "*OpenUI *PageSize: PickOne\n*DefaultPageSize: X80\n"
                        "*PageSize X80/80mm: \"<</PageSize[227 842]>>setpagedevice\"\n"
                        "*CloseUI: *PageSize\n*DefaultPageRegion: X80\n"
                        "*DefaultImageableArea: X80\n*ImageableArea X80: \"0 0 227 842\"\n"
                        "*DefaultPaperDimension: X80\n*PaperDimension X80: \"227 842\"\n";
  cupsd.run_tool({"/usr/sbin/lpadmin", "-p", name, "-v", uri, "-P", ppd.string(), "-E"});
}

class PrinterListCups : public ::testing::Test {
 protected:
  void SetUp() override { cupsd_ = &test::PrivateCupsd::shared(); }
  // The listed printers whose names start with `prefix`, in list order.
  static std::vector<PrinterInfo> mine(const std::vector<PrinterInfo>& all,
                                       const std::string& prefix) {
    std::vector<PrinterInfo> out;
    std::ranges::copy_if(all, std::back_inserter(out),
                         [&](const PrinterInfo& p) { return p.name.starts_with(prefix); });
    return out;
  }
  test::PrivateCupsd* cupsd_ = nullptr;
  test::LoopbackPrinter printer_;
};

TEST_F(PrinterListCups, QueuesOfEveryKindAreClassifiedAndSorted) {
  const std::string uri = printer_.device_uri();
  const std::string with_login =
      "socket://cajero:secreto@127.0.0.1:" + std::to_string(printer_.port()) + "/?waiteof=false";
  // Listed by CUPS in name order: a..g.
  cupsd_->add_raw_queue("lista_a_Oficina", uri);                           // plain, default
  add_queue_with_driver(*cupsd_, "lista_b_Caja", uri, "Bixolon SRP-350");  // driver-only match
  cupsd_->add_raw_queue("lista_c_Imprimir_PDF", uri);                      // virtual
  cupsd_->add_raw_queue("lista_d_EPSON_TM-T20III", with_login);            // receipt, login
  cupsd_->add_raw_queue("lista_e_POS-58", uri);                            // receipt, paused
  cupsd_->add_raw_queue("lista_f_XP-80C", uri);                            // receipt
  add_queue_with_driver(*cupsd_, "lista_g_Archivo", uri, "Generic Fax Driver");  // virtual
  cupsd_->set_default("lista_a_Oficina");
  cupsd_->set_paused("lista_e_POS-58", true);

  const auto list = mine(enumerate_printers(), "lista_");
  std::vector<std::string> names;
  for (const auto& p : list) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"lista_b_Caja", "lista_d_EPSON_TM-T20III",
                                             "lista_f_XP-80C", "lista_e_POS-58", "lista_a_Oficina",
                                             "lista_c_Imprimir_PDF", "lista_g_Archivo"}));
  const auto find = [&](const std::string& name) {
    return *std::ranges::find(list, name, &PrinterInfo::name);
  };
  EXPECT_EQ(find("lista_b_Caja").driver, "Bixolon SRP-350");
  EXPECT_TRUE(find("lista_b_Caja").ticket_like);
  EXPECT_TRUE(find("lista_e_POS-58").offline);
  EXPECT_TRUE(find("lista_e_POS-58").ticket_like);
  EXPECT_TRUE(find("lista_a_Oficina").is_default);
  EXPECT_FALSE(find("lista_a_Oficina").ticket_like);
  EXPECT_TRUE(find("lista_c_Imprimir_PDF").is_virtual);
  EXPECT_TRUE(find("lista_g_Archivo").is_virtual);
  EXPECT_FALSE(find("lista_g_Archivo").ticket_like);
  for (const auto& p : list) {
    EXPECT_EQ(p.port.find("secreto"), std::string::npos) << p.port;
    EXPECT_EQ(p.port.find("cajero"), std::string::npos) << p.port;
  }
  EXPECT_TRUE(find("lista_d_EPSON_TM-T20III").port.starts_with("socket://127.0.0.1:"));
  // Nor does the log line carry them.
  const std::string log = printer_list_log_text(list);
  EXPECT_EQ(log.find("secreto"), std::string::npos);
  EXPECT_NE(log.find("lista_e_POS-58 [" + uri + ", desconectada]"), std::string::npos) << log;
}

TEST_F(PrinterListCups, SpoolReportOfARawQueueAndOfAnUnknownOne) {
  cupsd_->add_raw_queue("informe_raw", printer_.device_uri());
  const SpoolReport raw = spool_report_body("informe_raw");
  EXPECT_EQ(raw.printer, "informe_raw");
  EXPECT_EQ(raw.datatype, "RAW");
  EXPECT_EQ(raw.driver, "Local Raw Printer");
  EXPECT_TRUE(raw.keep_printed_jobs);
  EXPECT_EQ(raw.spool_dir, cupsd_->request_root().string());
  EXPECT_TRUE(raw.spool_dir_readable.has_value());
  EXPECT_EQ(raw.note,
            "Al imprimir un ticket se lee de la cola de CUPS. Imprime una venta y revisa "
            "\"Último ticket leído\".");

  const SpoolReport unknown = spool_report_body("no_existe_esta_cola");
  EXPECT_EQ(unknown.datatype, "");
  EXPECT_EQ(unknown.driver, "");
  EXPECT_FALSE(unknown.keep_printed_jobs);
  EXPECT_TRUE(unknown.note.starts_with("No se pudo abrir la impresora: ")) << unknown.note;
  EXPECT_EQ(unknown.spool_dir, cupsd_->request_root().string());
}

}  // namespace
}  // namespace mercavo
