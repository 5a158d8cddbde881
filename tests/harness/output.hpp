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
// The same for files read back, either of which may be missing (nullopt),
// and should be when both are.
::testing::AssertionResult same_file(std::string_view what, std::optional<std::string_view> got,
                                     std::optional<std::string_view> wanted);

// Success when `got` ends with `ending`; otherwise the difference of its
// last lines, as many as `ending` has, from `ending`.
::testing::AssertionResult same_ending(std::string_view what, std::string_view got, std::string_view ending);

// For a test's own message about a whole output: its first lines, shown as
// same_output shows them, and the file in the build tree that holds it whole.
std::string kept_text(std::string_view what, std::string_view text);

// What the macros below compare, as text or a missing file.
inline std::optional<std::string_view> text_of(std::string_view text) { return text; }
inline std::optional<std::string_view> text_of(const std::string& text) { return std::string_view(text); }
inline std::optional<std::string_view> text_of(const char* text) { return std::string_view(text); }
inline std::optional<std::string_view> text_of(const std::optional<std::string>& file) {
    if (!file) return std::nullopt;
    return std::string_view(*file);
}

// For EXPECT_PRED_FORMAT2: the comparisons, named after the expression of `got`.
template <typename Got, typename Wanted>
::testing::AssertionResult output_format(const char* got_expression, const char*, const Got& got,
                                         const Wanted& wanted) {
    return same_file(got_expression, text_of(got), text_of(wanted));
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
