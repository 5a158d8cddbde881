// A terminal's screen as a person sees it: the bytes a program's terminal
// received, played into a terminal emulator (libvterm) of 80 columns and 24
// rows, as the pseudo-terminals of the harness are. Tests read back the rows'
// text, the cursor, and each cell's colours; the picture of a screen is an
// SVG drawing of its cells.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

struct Colour {
    bool terminal_default = true;  // the terminal's own colour, set by no sequence
    int index = -1;                // of the 256-colour palette, or -1 (RGB, or the default)
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Colour&) const = default;

    static Colour palette(int index);
    // As a test message says it: "default", "palette 11", "#rrggbb".
    std::string name() const;
};

struct Cell {
    std::string text;  // UTF-8; empty for a cell never written
    Colour foreground;
    Colour background;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
};

struct Position {
    int row = 0;
    int column = 0;
    bool operator==(const Position&) const = default;
};

class Screen {
public:
    static constexpr int rows = 24;
    static constexpr int columns = 80;

    explicit Screen(std::string_view bytes = {});
    ~Screen();
    Screen(Screen&&) noexcept;
    Screen& operator=(Screen&&) noexcept;

    void feed(std::string_view bytes);

    // Row `r` (0 to 23) as text, UTF-8, without its trailing blanks; the
    // columns a tab passed over are blanks.
    std::string row(int r) const;
    // Every row that has been on the screen, those scrolled off its top
    // first, without the blank rows under the last one with text.
    std::vector<std::string> lines() const;
    // The rows on the screen, one line each, without the blank rows under
    // the last one with text.
    std::string text() const;
    Position cursor() const;
    Cell cell(int row, int column) const;
    // The attributes text written now would get, when any is not the
    // terminal's default ("bold, foreground palette 11"); "" when all are.
    std::string pen() const;

    // The screen drawn as SVG: one fixed grid of cells, their background
    // and text colours, bold and underlined text, and the cursor. The same
    // screen always gives the same bytes; no font is embedded, the text is
    // fitted to its cells.
    std::string svg(std::string_view title) const;

private:
    struct Model;
    std::unique_ptr<Model> model_;
};

// What is wrong, for what comes next (the shell's prompt), with the screen
// a program left at its end: attributes left on, the cursor inside a line,
// or, when `last_line` is given (as written: a tab stands for the blanks it
// passes over), another last line with text above the cursor. "" when
// nothing is.
std::string end_faults(const Screen& end, std::string_view last_line = {});

}  // namespace harness
