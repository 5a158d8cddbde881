/*
 * Plays the bytes a terminal would receive into a libvterm instance and reads the resulting grid
 * back as text, cells, pen attributes or an SVG drawing. Bytes enter through feed(), and the Model
 * behind each Screen owns the emulator and gathers the rows pushed off the top. Visible and
 * scrolled-off rows both become text through row_text(), so they are trimmed alike. Colours come
 * out in two ways: as the program set them, through colour_of(), or resolved to RGB for drawing,
 * through Model::rgb(). end_faults() builds on the public readings alone.
 */
#include "harness/screen.hpp"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include <vterm.h>

namespace harness {

namespace {

// libvterm marks the cell that the right half of a wide character takes.
constexpr std::uint32_t right_half = 0xFFFFFFFF;

// Appends one code point as one to four bytes: U+0416 gives 0xC0 | 0x10 and 0x80 | 0x16, the bytes
// D0 96. Callers must filter out right_half, which would otherwise reach the four-byte branch.
void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A cell's characters, "" for a blank that was never written.
std::string cell_text(const VTermScreenCell& cell) {
    std::string out;
    // The list ends at a zero only when it is not full, hence the bound on `i` as well. Entries
    // after the first are combining characters.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0 && cell.chars[i] != right_half; ++i)
        put_utf8(out, cell.chars[i]);
    return out;
}

// A row of cells as text, without its trailing blanks.
std::string row_text(const VTermScreenCell* cells, int n) {
    std::string out;
    for (int c = 0; c < n; ++c) {
        // The wide character was already added from its left half, so a row can hold fewer
        // characters than columns.
        if (cells[c].chars[0] == right_half) continue;
        const std::string text = cell_text(cells[c]);
        out += text.empty() ? " " : text;
    }
    // For a row of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, which erases
    // everything. Blanks the program wrote itself are trimmed too.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

// The default flag is tested first, because a default colour also carries a concrete value. Fields
// that do not apply keep their initial values, so operator== works between results and with
// Colour::palette().
Colour colour_of(const VTermColor& c, bool foreground) {
    Colour out;
    out.terminal_default = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c);
    if (out.terminal_default) return out;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        out.index = c.indexed.idx;
    } else {
        out.red = c.rgb.red;
        out.green = c.rgb.green;
        out.blue = c.rgb.blue;
    }
    return out;
}

// Works byte by byte in one pass, so an added "&" is not escaped again and the bytes of multi-byte
// UTF-8 characters pass unchanged.
std::string escaped_xml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

Colour Colour::palette(int index) {
    Colour c;
    c.terminal_default = false;
    c.index = index;
    return c;
}

std::string Colour::name() const {
    if (terminal_default) return "default";
    if (index >= 0) return "palette " + std::to_string(index);
    // Room for "#", six hex digits and the closing zero; each component is 8 bits, so two digits
    // suffice.
    char rgb[8];
    std::snprintf(rgb, sizeof rgb, "#%02x%02x%02x", red, green, blue);
    return rgb;
}

// Owns the emulator. Its address is handed to libvterm as the callback's user pointer, so it must
// stay in place; Screen holds it by unique_ptr, and moving a Screen does not move it.
struct Screen::Model {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    std::vector<std::string> scrolled_off;

    // Called by libvterm with a row that leaves the top. The cells become text at once, so no
    // pointer to them is kept; rows gather oldest first.
    static int push_line(int cols, const VTermScreenCell* cells, void* user) {
        static_cast<Model*>(user)->scrolled_off.push_back(row_text(cells, cols));
        return 1;
    }

    Model() {
        vt = vterm_new(Screen::rows, Screen::columns);
        if (!vt) throw std::runtime_error("libvterm: no terminal");
        // Must come before the reset below, which picks the character decoding by this mode.
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        state = vterm_obtain_state(vt);
        // Static because libvterm keeps the pointer instead of copying the table. The entries go
        // by position: push_line must stay seventh, the slot for lines pushed to the scrollback.
        static const VTermScreenCallbacks callbacks = {
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, push_line, nullptr,
        };
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_reset(screen, 1);
    }
    // Frees the screen and state too, which belong to `vt`.
    ~Model() { vterm_free(vt); }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    VTermScreenCell raw_cell(int row, int column) const {
        // Zeroed first, so a position outside the grid, which libvterm refuses, reads as a blank
        // cell.
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
        return cell;
    }

    // The colour as drawn: the terminal's own colours for the defaults.
    std::string rgb(VTermColor c, bool foreground) const {
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
            VTermColor fg, bg;
            vterm_state_get_default_colors(state, &fg, &bg);
            c = foreground ? fg : bg;
        }
        // Turns a palette index into RGB in place, which is why `c` is taken by value; only after
        // this is c.rgb valid for every kind of colour.
        vterm_screen_convert_color_to_rgb(screen, &c);
        char out[8];
        std::snprintf(out, sizeof out, "#%02x%02x%02x", c.rgb.red, c.rgb.green, c.rgb.blue);
        return out;
    }
};

Screen::Screen(std::string_view bytes) : model_(std::make_unique<Model>()) { feed(bytes); }
// Defaulted here, where Model is a complete type, as unique_ptr needs to delete it. A moved-from
// Screen has no Model and may only be destroyed or assigned to.
Screen::~Screen() = default;
Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&&) noexcept = default;

// The parser keeps its state between calls, so an escape sequence or a UTF-8 character may be
// split over two feeds.
void Screen::feed(std::string_view bytes) {
    if (!bytes.empty()) vterm_input_write(model_->vt, bytes.data(), bytes.size());
    vterm_screen_flush_damage(model_->screen);
}

std::string Screen::row(int r) const {
    std::vector<VTermScreenCell> cells(columns);
    for (int c = 0; c < columns; ++c) cells[c] = model_->raw_cell(r, c);
    return row_text(cells.data(), columns);
}

// Trimming runs after the two parts are joined, so with a blank screen it goes on into the
// scrolled-off rows. Blank rows between written ones stay.
std::vector<std::string> Screen::lines() const {
    std::vector<std::string> out = model_->scrolled_off;
    for (int r = 0; r < rows; ++r) out.push_back(row(r));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::string Screen::text() const {
    std::vector<std::string> shown;
    for (int r = 0; r < rows; ++r) shown.push_back(row(r));
    while (!shown.empty() && shown.back().empty()) shown.pop_back();
    std::string out;
    for (const auto& line : shown) out += line + "\n";
    return out;
}

Position Screen::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(model_->state, &pos);
    return {pos.row, pos.col};
}

// Colours are given as stored, not swapped for reverse video as svg() does. Underline is a style
// number, so any style counts as underlined.
Cell Screen::cell(int row, int column) const {
    const VTermScreenCell raw = model_->raw_cell(row, column);
    Cell out;
    out.text = cell_text(raw);
    out.foreground = colour_of(raw.fg, true);
    out.background = colour_of(raw.bg, false);
    out.bold = raw.attrs.bold;
    out.underline = raw.attrs.underline != 0;
    out.reverse = raw.attrs.reverse;
    return out;
}

std::string Screen::pen() const {
    std::string out;
    auto add = [&out](const std::string& what) { out += (out.empty() ? "" : ", ") + what; };
    const struct {
        VTermAttr attr;
        const char* name;
    } flags[] = {{VTERM_ATTR_BOLD, "bold"},   {VTERM_ATTR_UNDERLINE, "underline"}, {VTERM_ATTR_ITALIC, "italic"},
                 {VTERM_ATTR_BLINK, "blink"}, {VTERM_ATTR_REVERSE, "reverse"},     {VTERM_ATTR_STRIKE, "strike"},
                 {VTERM_ATTR_FONT, "a font"}};
    for (const auto& f : flags) {
        VTermValue v{};
        vterm_state_get_penattr(model_->state, f.attr, &v);
        // VTermValue is a union whose on/off and numeric members are both ints in the same place,
        // so `number` serves for every flag here.
        if (v.number != 0) add(f.name);
    }
    VTermValue fg{}, bg{};
    vterm_state_get_penattr(model_->state, VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(model_->state, VTERM_ATTR_BACKGROUND, &bg);
    if (const Colour c = colour_of(fg.color, true); !c.terminal_default) add("foreground " + c.name());
    if (const Colour c = colour_of(bg.color, false); !c.terminal_default) add("background " + c.name());
    return out;
}

// Paints in layers: the whole page, then for each row its backgrounds and its text. Row 2, column
// 10 puts a background at x 90, y 36 and text at x 90, baseline 50.
std::string Screen::svg(std::string_view title) const {
    // A cell is 9 by 18 units, the text 15 high: a common terminal's look.
    constexpr int cw = 9, ch = 18, baseline = 14;
    const Position at = cursor();
    std::string out;
    out +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(columns * cw) + "\" height=\"" +
        std::to_string(rows * ch) + "\" viewBox=\"0 0 " + std::to_string(columns * cw) + " " +
        std::to_string(rows * ch) +
        "\" font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"15\" xml:space=\"preserve\" role=\"img\">\n";
    out += "<title>" + escaped_xml(title) + "</title>\n";
    VTermColor default_fg, default_bg;
    vterm_state_get_default_colors(model_->state, &default_fg, &default_bg);
    out += "<rect width=\"100%\" height=\"100%\" fill=\"" + model_->rgb(default_bg, false) + "\"/>\n";
    for (int r = 0; r < rows; ++r) {
        std::vector<VTermScreenCell> cells(columns);
        for (int c = 0; c < columns; ++c) cells[c] = model_->raw_cell(r, c);
        // What each cell shows: reverse video swaps its colours, the cursor
        // is a block in the text's colour.
        std::vector<std::string> back(columns), fore(columns);
        for (int c = 0; c < columns; ++c) {
            const bool reverse = cells[c].attrs.reverse;
            back[c] = reverse ? model_->rgb(cells[c].fg, true) : model_->rgb(cells[c].bg, false);
            fore[c] = reverse ? model_->rgb(cells[c].bg, false) : model_->rgb(cells[c].fg, true);
            // Comes after the reverse swap, so the cursor on a reversed cell shows that cell's
            // colours unreversed.
            if (at == Position{r, c}) std::swap(back[c], fore[c]);
        }
        const std::string plain = model_->rgb(default_bg, false);
        // Merges neighbours of equal background into one rectangle: columns 3 to 7 give x 27,
        // width 45. Runs in the page's own colour are skipped, as the page rectangle shows
        // through.
        for (int c = 0; c < columns;) {
            int end = c + 1;
            while (end < columns && back[end] == back[c]) ++end;
            if (back[c] != plain)
                out += "<rect x=\"" + std::to_string(c * cw) + "\" y=\"" + std::to_string(r * ch) + "\" width=\"" +
                       std::to_string((end - c) * cw) + "\" height=\"" + std::to_string(ch) + "\" fill=\"" + back[c] +
                       "\"/>\n";
            c = end;
        }
        // Runs of cells of one look, from a written cell to the last written
        // one, each fitted to its cells so the grid holds whatever font draws
        // it. Blanks between take any look but an underline.
        auto blank = [&](int c) {
            const std::string t = cell_text(cells[c]);
            return t.empty() || t == " ";
        };
        for (int c = 0; c < columns;) {
            if (blank(c) || cells[c].chars[0] == right_half) {
                ++c;
                continue;
            }
            // Background is not compared, since it is already painted. `fore` includes the
            // cursor's swap, so the character under the cursor usually gets a run of its own.
            const auto same = [&](int k) {
                if (cells[k].chars[0] == right_half) return true;
                if (blank(k)) return !cells[k].attrs.underline || cells[c].attrs.underline;
                return fore[k] == fore[c] && cells[k].attrs.bold == cells[c].attrs.bold &&
                       cells[k].attrs.underline == cells[c].attrs.underline;
            };
            // The first cell is written and matches itself, so `last` is at least `c` and the loop
            // always moves on.
            int end = c;
            int last = c;
            while (end < columns && same(end)) {
                if (!blank(end)) last = end;
                ++end;
            }
            std::string text;
            for (int k = c; k <= last; ++k) {
                if (cells[k].chars[0] == right_half) continue;
                text += blank(k) ? std::string(" ") : cell_text(cells[k]);
            }
            // "ab cd" from column 4 has `last` 8, so x is 36 and textLength 45.
            out += "<text x=\"" + std::to_string(c * cw) + "\" y=\"" + std::to_string(r * ch + baseline) +
                   "\" textLength=\"" + std::to_string((last + 1 - c) * cw) +
                   "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"" + fore[c] + "\"" +
                   (cells[c].attrs.bold ? " font-weight=\"bold\"" : "") +
                   (cells[c].attrs.underline ? " text-decoration=\"underline\"" : "") + ">" + escaped_xml(text) +
                   "</text>\n";
            // Cells after the last written one are looked at again, as a possible start of the
            // next run.
            c = last + 1;
        }
    }
    out += "</svg>\n";
    return out;
}

std::string end_faults(const Screen& end, std::string_view last_line) {
    std::string wrong;
    if (!end.pen().empty()) wrong += "attributes left on: " + end.pen() + "\n";
    const Position at = end.cursor();
    if (at.column != 0)
        wrong += "the cursor left at column " + std::to_string(at.column) + " of \"" + end.row(at.row) + "\"\n";
    if (!last_line.empty()) {
        // With the cursor at column 0 the search starts on the row above, otherwise on its own
        // row, and climbs past blank rows to row 0 at most. A cursor at the top left gives -1,
        // reported as an empty last line.
        int last = at.row - (at.column == 0 ? 1 : 0);
        while (last > 0 && end.row(last).empty()) --last;
        // Played through a Screen of its own, so tabs and trailing blanks come out as they do in
        // `end`. Only its first row is compared.
        const std::string wanted = Screen(last_line).row(0);
        if (last < 0 || end.row(last) != wanted)
            wrong +=
                "the last line is \"" + (last < 0 ? std::string() : end.row(last)) + "\", not \"" + wanted + "\"\n";
    }
    if (!wrong.empty()) wrong += "on the screen:\n" + end.text();
    return wrong;
}

}  // namespace harness
