#pragma once

// Capitals the engine reads where the picture shows a lowercase letter: a word of x-height
// letters after its first cannot start with a capital that stands no taller than they do
// ("Bistec de Tes", an "r" of a monospaced face read "T").

#include "platform/ocr.hpp"

namespace mercavo {

// On one line of words (boxes in one picture's pixels): a word made of one of "T C O S V W X Z"
// and lowercase letters without ascenders, whose top lies well below the top of the line's
// words with capitals or ascenders, starts with the lowercase letter of that shape ("r" for a
// "T", which is how a monospaced "r" misreads).
void mend_capitals_of_lowercase_height(platform::OcrLine& line);

}  // namespace mercavo
