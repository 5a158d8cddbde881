// Each program's main screen, as the pictures in docs/screens/ show it: the
// real program on a pseudo-terminal, in a directory filled from its samples,
// answered as a person would until it waits at the point the picture shows.
// script/screenshots draws them; a test checks that the drawings in the tree
// are still what the programs show.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace harness {

struct MainScreen {
    std::string program;
    // What is typed, each after its prompt has shown; the last prompt is the
    // place of the picture.
    std::vector<Pty::Step> steps;
};

// Every program's, in the order of programs.txt.
const std::vector<MainScreen>& main_screens();

// Runs the program to its main screen. nullopt, with the reason in `why`,
// when a prompt never came.
std::optional<Screen> show_main_screen(const MainScreen& m, std::string& why);

// Where the drawings are kept: docs/screens/PROGRAM.svg in the source tree.
std::filesystem::path main_screen_file(const std::string& program);

}  // namespace harness
