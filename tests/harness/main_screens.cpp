/*
 * Holds a table of scripted dialogues, one entry per program, and starts a program ready to be led
 * through its own. The caller looks up an entry, starts the program with it, answers `steps` to
 * reach the place of the picture, then answers `ending` and compares the last line. Starting types
 * nothing: both dialogues are left to the caller.
 */
#include "harness/main_screens.hpp"

#include <stdexcept>
#include <system_error>

namespace harness {

namespace fs = std::filesystem;

namespace {

const std::string pause_line = "Press any key to continue . . .";
// The prompt is empty because the last of `steps` has already consumed the pause text; waiting for
// it again would time out.
const std::vector<Pty::Step> key_at_pause = {{"", "x"}};

}  // namespace

// Steps hold string views, so prompts and keys must be literals or other text that outlives the
// table.
const std::vector<MainScreen>& main_screens() {
    static const std::vector<MainScreen> all = {
        {"guestbook", {{"Избор: ", ""}}, {{"", "4\n"}, {"continue . . . ", "x"}}, " \t" + pause_line},
        {"staffbook",
         {{"from  1 to 6: ", "2\n"}, {"from  1 to 6: ", ""}},
         {{"", "6\n"}},
         "\t\t *** End of the progran! ***"},
        {"staffbook2",
         {{"from  1 to 6: ", "2\n"}, {"from  1 to 6: ", ""}},
         {{"", "6\n"}, {"continue . . . ", "x"}},
         "0"},
        {"flightdesk",
         {{"Your choice: ", "3\n"}, {"Search for pilot: ", "Petrov\n"}, {"Your choice: ", ""}},
         {{"", "4\n"}},
         "\t Author: the fileworks project, flight register"},
        {"tunemenu", {{"Choose bewtween 1 and 3. ", ""}}, {{"", "3\n"}, {"continue . . . ", "x"}}, pause_line},
        {"hellohex", {{"Press any key to continue . . . ", ""}}, key_at_pause, pause_line},
        {"linejot",
         {{": ", "Първи ред\n"},
          {": ", "и втори\n"},
          {": ", "$\n"},
          {"Въведете стринг\r\n", "още един\n"},
          {"Въведете стринг\r\n", "и последен\n"},
          {"Press any key to continue . . . ", ""}},
         key_at_pause,
         pause_line},
        {"charpatch",
         {{"enter a string: ", "Hello, world\n"},
          {"want to change? ", "7\n"},
          {"to replace: ", "W\n"},
          {"Press any key to continue . . . ", ""}},
         key_at_pause,
         pause_line},
        {"tokensplit", {{"Press any key to continue . . . ", ""}}, key_at_pause, pause_line},
        {"balancelist", {{"Press any key to continue . . . ", ""}}, key_at_pause, pause_line},
        {"agecount", {{"Press any key to continue . . . ", ""}}, key_at_pause, pause_line},
        {"agelist", {{"Press any key to continue . . . ", ""}}, key_at_pause, pause_line},
        {"rawdoubles", {{"Press any key to continue . . . ", ""}}, key_at_pause, pause_line},
    };
    return all;
}

// Names must match exactly. The reference stays valid, since the table is static.
const MainScreen& main_screen(const std::string& program) {
    for (const auto& m : main_screens())
        if (m.program == program) return m;
    throw std::invalid_argument("no main screen for " + program);
}

// Use a fresh `dir`: copying onto an existing file is an error, thrown here. A program without a
// samples directory starts in `dir` as it is. `dir` must outlive the run, as its destructor
// removes the directory.
Pty start_main_road(const MainScreen& m, const Dir& dir) {
    const fs::path samples = fs::path(FILEWORKS_SOURCE_DIR) / "samples" / m.program;
    std::error_code ec;
    if (fs::is_directory(samples)) fs::copy(samples, dir.path(), fs::copy_options::recursive, ec);
    if (ec) throw std::runtime_error("cannot copy the samples of " + m.program + ": " + ec.message());
    return Pty(m.program, dir, {{"SDL_AUDIODRIVER", "dummy"}});
}

// Only builds the path; the drawing need not exist.
fs::path main_screen_file(const std::string& program) {
    return fs::path(FILEWORKS_SOURCE_DIR) / "docs" / "screens" / (program + ".svg");
}

}  // namespace harness
