#pragma once
// The text lines of one EMF: its text pieces grouped into rows by their y, each row joined left
// to right with spaces where the gap between pieces says so.

#include <string>
#include <vector>

#include "emf/emf_text.hpp"

namespace mercavo {

// The lines top to bottom; no line is empty or ends in white space.
std::vector<std::string> assemble_emf_lines(const std::vector<EmfText>& pieces);

}  // namespace mercavo
