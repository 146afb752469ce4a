#pragma once
// The Java Access Bridge check of the setup diagnosis: the Java runtime that runs the POS window
// (its folder, version, word size, the jabswitch tool, the bridge libraries present and the
// accessibility settings that switch the bridge on), with one recommendation. It only looks: it
// writes nothing and never runs jabswitch.

#include "diagnose/diagnosis_services.hpp"
#include "records/diagnosis.hpp"

namespace mercavo {

// Checks the runtime of the process that owns `window`. Never fails: a step that cannot be done
// leaves its field empty; only an executable path that cannot be had is an error of the check.
// The runtime's version query is bounded by `services.java_version_limit`.
JavaCheck check_java_access_bridge(DiagnosisServices& services, platform::WindowHandle window);

// 32 or 64 from an executable's header (a Windows PE header, or an ELF header), else 0.
std::uint32_t executable_bits(std::string_view bytes);

// The version from a release file's text: the first JAVA_VERSION= line, quotes removed.
std::optional<std::string> release_file_version(std::string_view text);

// Whether an accessibility.properties text names the Access Bridge as an assistive technology.
bool properties_enable_bridge(std::string_view text);

}  // namespace mercavo
