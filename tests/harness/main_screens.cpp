#include "harness/main_screens.hpp"

#include <system_error>

namespace harness {

namespace fs = std::filesystem;

const std::vector<MainScreen>& main_screens() {
    static const std::vector<MainScreen> all = {
        {"guestbook", {{"Избор: ", ""}}},
        {"staffbook", {{"from  1 to 6: ", "2\n"}, {"from  1 to 6: ", ""}}},
        {"staffbook2", {{"from  1 to 6: ", "2\n"}, {"from  1 to 6: ", ""}}},
        {"flightdesk", {{"Your choice: ", "3\n"}, {"Search for pilot: ", "Petrov\n"}, {"Your choice: ", ""}}},
        {"tunemenu", {{"Choose bewtween 1 and 3. ", ""}}},
        {"hellohex", {{"Press any key to continue . . . ", ""}}},
        {"linejot",
         {{": ", "Първи ред\n"},
          {": ", "и втори\n"},
          {": ", "$\n"},
          {"Въведете стринг\r\n", "още един\n"},
          {"Въведете стринг\r\n", "и последен\n"},
          {"Press any key to continue . . . ", ""}}},
        {"charpatch",
         {{"enter a string: ", "Hello, world\n"},
          {"want to change? ", "7\n"},
          {"to replace: ", "W\n"},
          {"Press any key to continue . . . ", ""}}},
        {"tokensplit", {{"Press any key to continue . . . ", ""}}},
        {"balancelist", {{"Press any key to continue . . . ", ""}}},
        {"agecount", {{"Press any key to continue . . . ", ""}}},
        {"agelist", {{"Press any key to continue . . . ", ""}}},
        {"rawdoubles", {{"Press any key to continue . . . ", ""}}},
    };
    return all;
}

std::optional<Screen> show_main_screen(const MainScreen& m, std::string& why) {
    Dir dir;
    const fs::path samples = fs::path(FILEWORKS_SOURCE_DIR) / "samples" / m.program;
    std::error_code ec;
    if (fs::is_directory(samples)) fs::copy(samples, dir.path(), fs::copy_options::recursive, ec);
    if (ec) {
        why = "cannot copy the samples: " + ec.message();
        return std::nullopt;
    }
    // Sound goes nowhere: the picture is of the screen.
    Pty pty(m.program, dir, {{"SDL_AUDIODRIVER", "dummy"}});
    for (const auto& step : m.steps) {
        if (!pty.expect(step.prompt)) {
            why = "\"" + std::string(step.prompt) + "\" never came";
            return std::nullopt;
        }
        pty.send(step.keys);
    }
    return pty.screen();
}

fs::path main_screen_file(const std::string& program) {
    return fs::path(FILEWORKS_SOURCE_DIR) / "docs" / "screens" / (program + ".svg");
}

}  // namespace harness
