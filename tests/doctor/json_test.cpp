// SPDX-License-Identifier: MIT
// The JSON string escaper, on the untrusted bytes a driver may hand over.
#include <gtest/gtest.h>

#include "report_json.h"

namespace {

TEST(DoctorJson, StringsEscapeControlsQuotesAndInvalidUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {std::string("\n\t\x01\x1f\x7f", 5), R"("\u000a\u0009\u0001\u001f\u007f")"},
      {std::string("nul\0!", 5), R"("nul\u0000!")"},
      {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80\""},
      {"\xff", R"("\ufffd")"},
      {"\xc3", R"("\ufffd")"},                               // cut short
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                     // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},           // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"}, // past U+10FFFF
      {"\xe2\x9c", R"("\ufffd\ufffd")"},
  };
  for (const auto& [text, json] : cases) {
    EXPECT_EQ(doctor::jsonString(text), json);
  }
}

} // namespace
