// The comparison of what a program wrote (its console, a file, a picture)
// with what it should have written, byte for byte. A difference is told
// short enough to read: where the two part, the first differing lines with
// two lines of context, as text (Windows-1251 bytes shown as UTF-8), and the
// files in the build tree that hold both whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace harness {

// Success when `got` is `wanted` byte for byte; otherwise the short account
// of the difference, `what` naming what was compared.
::testing::AssertionResult same_output(std::string_view what, std::string_view got, std::string_view wanted);
inline ::testing::AssertionResult same_output(std::string_view what, const std::string& got, std::string_view wanted) {
    return same_output(what, std::string_view(got), wanted);
}
// A file read back: nullopt (it is missing) is a difference of its own.
::testing::AssertionResult same_output(std::string_view what, const std::optional<std::string>& got,
                                       std::string_view wanted);

// Success when `got` ends with `ending`; otherwise the difference of its
// last lines, as many as `ending` has, from `ending`.
::testing::AssertionResult same_ending(std::string_view what, std::string_view got, std::string_view ending);

// For a test's own message about a whole output: its first lines, shown as
// same_output shows them, and the file in the build tree that holds it whole.
std::string kept_text(std::string_view what, std::string_view text);

// For EXPECT_PRED_FORMAT2: same_output, named after the expression of `got`.
template <typename Got>
::testing::AssertionResult output_format(const char* got_expression, const char*, const Got& got,
                                         std::string_view wanted) {
    return same_output(got_expression, got, wanted);
}
template <typename Got>
::testing::AssertionResult ending_format(const char* got_expression, const char*, const Got& got,
                                         std::string_view ending) {
    return same_ending(got_expression, got, ending);
}

}  // namespace harness

// EXPECT_EQ for output: `got` is what the program wrote, `wanted` what it
// should have written.
#define EXPECT_OUTPUT(got, wanted) EXPECT_PRED_FORMAT2(::harness::output_format, got, wanted)
#define ASSERT_OUTPUT(got, wanted) ASSERT_PRED_FORMAT2(::harness::output_format, got, wanted)
// EXPECT_TRUE(got.ends_with(ending)) for output.
#define EXPECT_OUTPUT_ENDS(got, ending) EXPECT_PRED_FORMAT2(::harness::ending_format, got, ending)
