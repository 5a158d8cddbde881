#include "harness/output.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "harness/harness.hpp"
#include "platform/utf8.hpp"

namespace harness {

namespace {

namespace fs = std::filesystem;

// Lines shown of each side of the difference, and of the context around it.
constexpr std::size_t shown_lines = 8;
constexpr std::size_t context_lines = 2;
// Columns of a line shown, around the first difference.
constexpr std::size_t shown_columns = 100;
constexpr std::size_t columns_before = 30;

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (platform::utf8_next(text.data(), text.size(), i) == platform::utf8_malformed) return false;
    return true;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Characters of a UTF-8 line up to byte `end`.
std::size_t columns(const std::string& line, std::size_t end) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < end && i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++n;
    return n;
}

// The byte where character `column` of a UTF-8 line starts (its size past the end).
std::size_t byte_of(const std::string& line, std::size_t column) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (n++ == column) return i;
    }
    return line.size();
}

// A line as it is shown: control characters escaped, and a long one cut to
// the columns from `from` on.
std::string shown(const std::string& line, std::size_t from) {
    const std::size_t begin = byte_of(line, from);
    const std::size_t end = byte_of(line, from + shown_columns);
    std::string out = begin > 0 ? "..." : "";
    for (std::size_t i = begin; i < end; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        static constexpr char hex[] = "0123456789ABCDEF";
        if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == 0x1B)
            out += "\\e";
        else if (c < 0x20 || c == 0x7F)
            out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        else
            out += static_cast<char>(c);
    }
    if (end < line.size()) out += "...";
    return out;
}

std::string file_stem(std::string_view text) {
    std::string out;
    for (const char c : text) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
    return out.empty() ? "output" : out.substr(0, 80);
}

// Texts whole in the build tree, under the running test's name, each as
// the path they share with its own ending; that path.
std::string keep_whole(std::string_view what, std::initializer_list<std::pair<const char*, std::string_view>> texts) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        test ? file_stem(std::string(test->test_suite_name()) + "." + test->name()) : std::string("outside-a-test");
    const fs::path dir = fs::path(FILEWORKS_TEST_OUTPUT_DIR) / name;
    std::error_code ec;
    // What an earlier run of the same test left is not this run's.
    static std::set<std::string> cleared;
    if (cleared.insert(name).second) fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    std::string stem = (dir / file_stem(what)).string();
    const std::string first_ending = texts.begin()->first;
    for (int n = 2; fs::exists(stem + first_ending); ++n)
        stem = (dir / (file_stem(what) + "." + std::to_string(n))).string();
    for (const auto& [ending, bytes] : texts) {
        std::ofstream out(stem + ending, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return stem;
}

}  // namespace

::testing::AssertionResult same_output(std::string_view what, std::string_view got, std::string_view wanted) {
    if (got == wanted) return ::testing::AssertionSuccess();
    // Text as a person reads it: the Bulgarian programs' Windows-1251
    // bytes transcoded.
    const bool cp1251_text = !is_utf8(got) || !is_utf8(wanted);
    const auto got_lines = split_lines(cp1251_text ? utf8(got) : std::string(got));
    const auto wanted_lines = split_lines(cp1251_text ? utf8(wanted) : std::string(wanted));

    std::size_t first = 0;
    while (first < got_lines.size() && first < wanted_lines.size() && got_lines[first] == wanted_lines[first]) ++first;
    std::size_t same_after = 0;
    while (same_after + first < got_lines.size() && same_after + first < wanted_lines.size() &&
           got_lines[got_lines.size() - 1 - same_after] == wanted_lines[wanted_lines.size() - 1 - same_after])
        ++same_after;
    const std::size_t n = wanted_lines.size() - same_after - first;
    const std::size_t m = got_lines.size() - same_after - first;

    // The lines between as a line diff: the longest run of lines both keep,
    // found by the usual table when it is small enough, else every line of
    // the one taken out and every line of the other put in.
    struct Step {
        char mark;  // ' ' the same in both, '-' expected only, '+' got only
        std::size_t line;
    };
    std::vector<Step> steps;
    for (std::size_t i = 0; i < first; ++i) steps.push_back({' ', i});
    if (n * m <= 4'000'000) {
        std::vector<std::uint32_t> kept((n + 1) * (m + 1), 0);
        const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return kept[i * (m + 1) + j]; };
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                at(i, j) = wanted_lines[first + i] == got_lines[first + j] ? at(i + 1, j + 1) + 1
                                                                           : std::max(at(i + 1, j), at(i, j + 1));
        std::size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && wanted_lines[first + i] == got_lines[first + j]) {
                steps.push_back({' ', first + i++});
                ++j;
            } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
                steps.push_back({'-', first + i++});
            } else {
                steps.push_back({'+', first + j++});
            }
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) steps.push_back({'-', first + i});
        for (std::size_t j = 0; j < m; ++j) steps.push_back({'+', first + j});
    }
    for (std::size_t i = first + n; i < wanted_lines.size(); ++i) steps.push_back({' ', i});

    // The first differing column of the first differing lines.
    std::size_t column = 0;
    if (first < got_lines.size() && first < wanted_lines.size()) {
        const auto& a = got_lines[first];
        const auto& b = wanted_lines[first];
        const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        column = columns(a, static_cast<std::size_t>(at.first - a.begin()));
    }
    const std::size_t from = column > columns_before ? column - columns_before : 0;

    auto message = ::testing::AssertionFailure();
    message << what << " is not what was expected: they part at line " << first + 1 << ", column " << column + 1
            << (cp1251_text ? " (Windows-1251 bytes, shown as UTF-8)" : "") << "\n--- expected\n+++ got\n";
    // The first differing lines, each run of them with the lines around it.
    std::size_t shown_changes = 0, left_out = 0, last_shown = 0;
    bool any_shown = false;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const bool change = steps[k].mark != ' ';
        if (change && shown_changes >= 2 * shown_lines) {
            ++left_out;
            continue;
        }
        bool near = change;
        for (std::size_t d = 1; !near && d <= context_lines; ++d)
            near = (k >= d && steps[k - d].mark != ' ' && shown_changes < 2 * shown_lines) ||
                   (k + d < steps.size() && steps[k + d].mark != ' ' && shown_changes < 2 * shown_lines);
        if (!near) continue;
        if (any_shown && k > last_shown + 1) message << "  ...\n";
        const auto& text = steps[k].mark == '+' ? got_lines[steps[k].line] : wanted_lines[steps[k].line];
        message << steps[k].mark << ' ' << steps[k].line + 1 << ": " << shown(text, from) << "\n";
        shown_changes += change;
        any_shown = true;
        last_shown = k;
    }
    if (left_out) message << "(" << left_out << " differing lines more)\n";
    const std::string stem = keep_whole(what, {{".got", got}, {".expected", wanted}});
    message << "(got " << got.size() << " bytes, expected " << wanted.size() << ")\nWhole: " << stem << ".got and "
            << stem << ".expected\n";
    return message;
}

::testing::AssertionResult same_file(std::string_view what, std::optional<std::string_view> got,
                                     std::optional<std::string_view> wanted) {
    if (!got && !wanted) return ::testing::AssertionSuccess();
    if (!got) return ::testing::AssertionFailure() << what << " is missing";
    if (!wanted)
        return ::testing::AssertionFailure() << what << " is there, and should not be; it holds\n"
                                             << kept_text(what, *got);
    return same_output(what, *got, *wanted);
}

::testing::AssertionResult same_ending(std::string_view what, std::string_view got, std::string_view ending) {
    if (got.ends_with(ending)) return ::testing::AssertionSuccess();
    // As many lines of the end of `got` as `ending` has, the last one cut
    // or not, as in `ending`.
    const std::size_t pieces = split_lines(std::string(ending)).size();
    std::size_t start = got.size();
    for (std::size_t seen = 0; start > 0; --start)
        if (got[start - 1] == '\n' && ++seen == pieces) break;
    return same_output(std::string(what) + ", its end,", got.substr(start), ending);
}

std::string kept_text(std::string_view what, std::string_view text) {
    const bool cp1251_text = !is_utf8(text);
    const auto lines = split_lines(cp1251_text ? utf8(text) : std::string(text));
    std::string out = std::string(what) + (cp1251_text ? " (Windows-1251 bytes, shown as UTF-8)" : "") + ":\n";
    for (std::size_t i = 0; i < lines.size() && i < shown_lines * 2; ++i)
        out += "  " + std::to_string(i + 1) + ": " + shown(lines[i], 0) + "\n";
    if (lines.size() > shown_lines * 2)
        out += "  (" + std::to_string(lines.size() - shown_lines * 2) + " lines more)\n";
    return out + "Whole: " + keep_whole(what, {{".txt", text}}) + ".txt\n";
}

}  // namespace harness
