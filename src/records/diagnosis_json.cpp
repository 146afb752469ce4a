/*
 * Turns a DiagnosisReport into JSON in two forms: streamed through a JsonWriter by
 * write_diagnosis_report_json, or built as a JsonValue by diagnosis_report_value. Each form has
 * its own helpers for the probe results, the Java check and the serial port list. Both forms emit
 * the report's members in the same order: program through com_status, then capture, java, advice,
 * the three probes and windows. The capture part is handed to the window-read serializers.
 */
#include "records/diagnosis_json.hpp"

#include "records/window_read_json.hpp"

namespace mercavo {

// The probe's object is written under key, so the same helper serves display, window_read and ocr.
void write_probe_result_json(JsonWriter& w, std::string_view key, const ProbeResult& probe) {
  w.begin_object_member(key);
  w.member_bool("available", probe.available);
  w.member_text("note", probe.note);
  w.member_text_list("sample", probe.sample);
  w.end_object();
}

void write_java_check_json(JsonWriter& w, const std::optional<JavaCheck>& java) {
  // Without a Java check the member is still written, as null, so the key is always present.
  if (!java) {
    w.member_null("java");
    return;
  }
  const JavaCheck& j = *java;
  w.begin_object_member("java");
  // pid and bits are 32-bit fields, widened here to the writer's unsigned 64-bit member.
  w.member_u64("pid", j.pid);
  w.member_text("exe", j.exe);
  w.member_u64("bits", j.bits);
  w.member_text("java_home", j.java_home);
  w.member_text("version", j.version);
  w.member_text("version_source", j.version_source);
  w.member_text("jabswitch", j.jabswitch);
  w.member_text_list("bridge_dlls", j.bridge_dlls);
  w.member_text("accessibility_properties", j.accessibility_properties);
  w.member_bool("enabled", j.enabled);
  w.member_text("recommendation", j.recommendation);
  w.member_text_list("errors", j.errors);
  w.end_object();
}

void write_com_status_json(JsonWriter& w, std::span<const ComPortStatus> ports) {
  w.begin_array_member("com_status");
  for (const auto& p : ports) {
    w.begin_object();
    w.member_text("port", p.port);
    w.member_text("status", p.status);
    w.member_text("detail", p.detail);
    w.end_object();
  }
  w.end_array();
}

// Builds the probe object separately and sets it under key only once it is complete.
void put_probe_result_field(JsonValue& obj, std::string_view key, const ProbeResult& probe) {
  JsonValue v = JsonValue::object();
  put_bool_field(v, "available", probe.available);
  put_text_field(v, "note", probe.note);
  put_text_list_field(v, "sample", probe.sample);
  obj.set(key, std::move(v));
}

void put_java_check_field(JsonValue& obj, const std::optional<JavaCheck>& java) {
  if (!java) {
    obj.set("java", JsonValue::null());
    return;
  }
  const JavaCheck& j = *java;
  JsonValue v = JsonValue::object();
  // The value form keeps pid and bits as 32-bit numbers, unlike the widened writer form.
  put_u32_field(v, "pid", j.pid);
  put_optional_text_field(v, "exe", j.exe);
  put_u32_field(v, "bits", j.bits);
  put_optional_text_field(v, "java_home", j.java_home);
  put_optional_text_field(v, "version", j.version);
  put_optional_text_field(v, "version_source", j.version_source);
  put_optional_text_field(v, "jabswitch", j.jabswitch);
  put_text_list_field(v, "bridge_dlls", j.bridge_dlls);
  put_optional_text_field(v, "accessibility_properties", j.accessibility_properties);
  put_bool_field(v, "enabled", j.enabled);
  put_text_field(v, "recommendation", j.recommendation);
  put_text_list_field(v, "errors", j.errors);
  obj.set("java", std::move(v));
}

void put_com_status_field(JsonValue& obj, std::span<const ComPortStatus> ports) {
  // Reserved to the port count; an empty list still gives an empty com_status array.
  JsonValue::Array items;
  items.reserve(ports.size());
  for (const auto& p : ports) {
    JsonValue v = JsonValue::object();
    put_text_field(v, "port", p.port);
    put_text_field(v, "status", p.status);
    put_text_field(v, "detail", p.detail);
    items.push_back(std::move(v));
  }
  obj.set("com_status", JsonValue::array(std::move(items)));
}

void write_diagnosis_report_json(const DiagnosisReport& report, JsonWriter& w) {
  w.begin_object();
  w.member_text("program", report.program);
  w.member_bool("found", report.found);
  w.member_text("process", report.process);
  w.member_text("window_title", report.window_title);
  w.member_bool("is_java", report.is_java);
  w.member_text_list("com_ports", report.com_ports);
  write_com_status_json(w, report.com_status);
  // The key is written first and serialize_capture_report supplies its value, so it must write
  // exactly one value for the object to stay well formed.
  w.key("capture");
  serialize_capture_report(report.capture, w);
  write_java_check_json(w, report.java);
  w.member_text_list("advice", report.advice);
  write_probe_result_json(w, "display", report.display);
  write_probe_result_json(w, "window_read", report.window_read);
  write_probe_result_json(w, "ocr", report.ocr);
  w.member_text_list("windows", report.windows);
  w.end_object();
}

JsonValue diagnosis_report_value(const DiagnosisReport& report) {
  JsonValue v = JsonValue::object();
  put_text_field(v, "program", report.program);
  put_bool_field(v, "found", report.found);
  put_optional_text_field(v, "process", report.process);
  put_optional_text_field(v, "window_title", report.window_title);
  put_bool_field(v, "is_java", report.is_java);
  put_text_list_field(v, "com_ports", report.com_ports);
  put_com_status_field(v, report.com_status);
  // When no window was found, the report still carries its empty CaptureReport here.
  put_capture_report_field(v, report.capture);
  put_java_check_field(v, report.java);
  put_text_list_field(v, "advice", report.advice);
  put_probe_result_field(v, "display", report.display);
  put_probe_result_field(v, "window_read", report.window_read);
  put_probe_result_field(v, "ocr", report.ocr);
  put_text_list_field(v, "windows", report.windows);
  return v;
}

}  // namespace mercavo
