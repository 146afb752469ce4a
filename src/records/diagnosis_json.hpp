#pragma once
// JSON forms of the diagnosis pieces: compact members for the diagnose_program result and value
// form fields for the command-line diagnosis report.

#include <optional>
#include <span>
#include <string_view>

#include "records/diagnosis.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"

namespace mercavo {

// Member `key` holding the ProbeResult object.
void write_probe_result_json(JsonWriter& w, std::string_view key, const ProbeResult& probe);
// Member "java": the JavaCheck object, or null without a check.
void write_java_check_json(JsonWriter& w, const std::optional<JavaCheck>& java);
// Member "com_status": the array of ComPortStatus objects.
void write_com_status_json(JsonWriter& w, std::span<const ComPortStatus> ports);

// Value forms of the same members.
void put_probe_result_field(JsonValue& obj, std::string_view key, const ProbeResult& probe);
void put_java_check_field(JsonValue& obj, const std::optional<JavaCheck>& java);
void put_com_status_field(JsonValue& obj, std::span<const ComPortStatus> ports);

// The DiagnosisReport object at the writer's current position, members in the record's order
// (the diagnose_program result).
void write_diagnosis_report_json(const DiagnosisReport& report, JsonWriter& w);

// The value form of the report: every object's members in ascending key order (the --diagnose
// report).
JsonValue diagnosis_report_value(const DiagnosisReport& report);

}  // namespace mercavo
