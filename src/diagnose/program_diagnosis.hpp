#pragma once
// The setup diagnosis of a POS program: its process and window, the two ways of reading a window
// that need nothing from the program (the automation text, and a capture read by OCR), the
// serial ports for a customer display, the Java Access Bridge when the program runs on Java, and
// advice lines for the assistant. It changes no setting and never fails as a whole.

#include <string_view>

#include "diagnose/diagnosis_services.hpp"
#include "records/diagnosis.hpp"

namespace mercavo {

// Diagnoses `program` ("sicar", "eleventa", "abarrotes", "mybusiness", or "title:" and part of a
// window title). Blocks for the capture, the OCR, the serial ports and the Java steps, each of
// the last two within its time limit; every problem ends up in the report.
DiagnosisReport run_program_diagnosis(DiagnosisServices& services, std::string_view program);
DiagnosisReport run_program_diagnosis(std::string_view program);

// The body of the diagnose_program command (run on a blocking worker): the diagnosis on the
// system's services, its waits on `clock`, unchanged.
DiagnosisReport diagnose_program_body(std::string_view program,
                                      platform::Clock& clock = platform::system_clock());

}  // namespace mercavo
