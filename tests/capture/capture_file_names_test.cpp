/*
 * Checks the two helpers behind capture file names: file_name_text keeps ASCII letters, digits,
 * '_', '-' and '.' and turns each other character, including colons, spaces, slashes, backslashes
 * and an embedded NUL, into one '_', while file_stamp writes a local time as year, month, day, a
 * dash, then hour, minute and second.
 */
#include "capture/capture_file_names.hpp"

#include <gtest/gtest.h>

namespace mercavo {
namespace {

TEST(FileNameText, KeepsSafeCharactersAndReplacesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"sicar", "sicar"},
      {"Abarrotes_PDV-2.1", "Abarrotes_PDV-2.1"},
      {"title:Caja 1", "title_Caja_1"},
      {"title:../../etc/passwd", "title_.._.._etc_passwd"},
      {"title:C:\\Windows\\x", "title_C__Windows_x"},
      {"title:Añadir €", "title_A_adir__"},  // one "_" per character, not per byte
      {std::string("a\0b", 3), "a_b"},
      {"\xff\xfe", "__"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(file_name_text(in), out) << in;
}

TEST(FileStamp, ZeroPadsEveryPart) {
  platform::LocalTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 7;
  t.hour = 9;
  t.minute = 5;
  t.second = 1;
  // Single-digit parts get a leading zero: month 3 gives 03 and minute 5 gives 05.
  EXPECT_EQ(file_stamp(t), "20260307-090501");
  t.month = 12;
  t.day = 31;
  t.hour = 23;
  t.minute = 59;
  t.second = 59;
  EXPECT_EQ(file_stamp(t), "20261231-235959");
}

}  // namespace
}  // namespace mercavo
