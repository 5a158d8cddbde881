// Each program's main road on a terminal, as the pictures in docs/screens/
// show it: the real program on a pseudo-terminal, in a directory filled
// from its samples, answered as a person would until it waits at its main
// screen, the place of the picture; then on to its normal end.
// script/screenshots draws the pictures; tests check that the drawings in
// the tree are still what the programs show, and how the roads end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace harness {

struct MainScreen {
    std::string program;
    // What is typed, each after its prompt has shown; the last prompt is the
    // place of the picture.
    std::vector<Pty::Step> steps;
    // From there to the normal end, and the last line the end shows (as
    // written: a tab stands for the blanks it passes over).
    std::vector<Pty::Step> ending;
    std::string last_line;
};

// Every program's, in the order of programs.txt.
const std::vector<MainScreen>& main_screens();
const MainScreen& main_screen(const std::string& program);

// A run of the program for its main road: in `dir`, filled from its samples,
// its sound going nowhere.
Pty start_main_road(const MainScreen& m, const Dir& dir);

// Where the drawings are kept: docs/screens/PROGRAM.svg in the source tree.
std::filesystem::path main_screen_file(const std::string& program);

}  // namespace harness
