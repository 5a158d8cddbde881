// Draws each program's main screen (harness/main_screens.hpp) as SVG, into
// docs/screens/ or the directory given; with --text, prints each screen's
// rows instead. Names of programs choose among them.
//
//   screenshots [--text] [--into DIRECTORY] [PROGRAM...]
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "harness/main_screens.hpp"

// Goes through the chosen programs one by one. A failure is reported and sets the exit status to
// 1, but the remaining programs are still drawn.
int main(int argc, char** argv) {
    bool text = false;
    std::filesystem::path into;
    std::set<std::string> only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--text") == 0)
            text = true;
        else if (std::strcmp(argv[i], "--into") == 0 && i + 1 < argc)
            into = argv[++i];
        else
            only.insert(argv[i]);
    }
    int status = 0;
    for (const auto& m : harness::main_screens()) {
        // With no names given, `only` is empty and every program is taken.
        if (!only.empty() && !only.count(m.program)) continue;
        if (!std::filesystem::exists(harness::program(m.program))) {
            std::cerr << "screenshots: " << m.program << " is not built\n";
            status = 1;
            continue;
        }
        // A new directory for each program, declared before `pty` so that it is destroyed after
        // it.
        const harness::Dir dir;
        harness::Pty pty = harness::start_main_road(m, dir);
        // answer() gives back the awaited text that did not come, or "" when every step went
        // through.
        if (const std::string missing = pty.answer(m.steps); !missing.empty()) {
            std::cerr << "screenshots: " << m.program << ": \"" << missing << "\" never came\n";
            status = 1;
            continue;
        }
        const harness::Screen screen = pty.screen();
        if (text) {
            std::cout << "== " << m.program << "\n" << screen.text();
            continue;
        }
        const auto file = into.empty() ? harness::main_screen_file(m.program) : into / (m.program + ".svg");
        // Binary mode keeps line ends as svg() wrote them on every platform.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << screen.svg(m.program);
        // Closed before the check, so that an error in writing out the last buffered bytes is
        // noticed too.
        out.close();
        if (!out) {
            std::cerr << "screenshots: cannot write " << file << "\n";
            status = 1;
            continue;
        }
        std::cout << file.string() << "\n";
    }
    return status;
}
