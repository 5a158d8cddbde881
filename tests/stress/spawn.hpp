// Runs of a program with its standard streams set up by hand: output into a
// given file descriptor (/dev/full), into a pipe whose reader goes away after
// a few bytes, as in `program | head -c 10`, or a standard descriptor closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "harness/harness.hpp"

namespace stress {

// Standard input is `input` (through a file), standard output `out_fd`.
// The outcome's `out` is empty; `err` holds standard error.
harness::Outcome run_into(std::string_view name, const harness::Dir& dir, std::string_view input, int out_fd,
                          const harness::Env& env = {}, std::chrono::seconds timeout = std::chrono::seconds(60));

// Standard output is a pipe read for `keep` bytes and then closed.
harness::Outcome run_closed_output(std::string_view name, const harness::Dir& dir, std::string_view input,
                                   std::size_t keep, const harness::Env& env = {},
                                   std::chrono::seconds timeout = std::chrono::seconds(60));

// Standard descriptor `closed` (0, 1 or 2) is closed, as by `<&-` or `>&-`;
// the others are a file of `input` and pipes, collected.
harness::Outcome run_with_closed(std::string_view name, const harness::Dir& dir, std::string_view input, int closed,
                                 const harness::Env& env = {}, std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace stress
