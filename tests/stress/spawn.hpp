// Runs of a program with its standard streams set up by hand: output into a
// given file descriptor (/dev/full), into a pipe whose reader goes away after
// a few bytes, as in `program | head -c 10`, or a standard descriptor closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// A program with standard input, output and error on pipes, driven
// expect-style, as a script or another program drives it: the test writes
// its input when it chooses and reads what it shows as it comes.
class Piped {
public:
    Piped(std::string_view name, const harness::Dir& dir, const harness::Env& env = {});
    // With standard input `input_fd` (a directory, a file), given and not
    // written by the test; and `args` on the command line (`name` may be a
    // program of this machine's, such as strace, to run the built one).
    Piped(std::string_view name, const harness::Dir& dir, int input_fd, const harness::Env& env = {},
          const std::vector<std::string>& args = {});
    ~Piped();
    Piped(const Piped&) = delete;
    Piped& operator=(const Piped&) = delete;

    void send(std::string_view text);
    // Waits until `text` has appeared on standard output after what earlier
    // expects consumed; false when the time is up or the program ended first.
    // `skipped`, when given, receives what came before it.
    bool expect(std::string_view text, std::chrono::seconds timeout = std::chrono::seconds(30),
                std::string* skipped = nullptr);
    void close_input();
    void signal(int sig);
    // Waits for the end: status or signal, and all of standard output and
    // error.
    harness::Outcome wait(std::chrono::seconds timeout = std::chrono::seconds(60));

private:
    void pump(int wait_ms);

    int pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool ended_ = false;
    int raw_ = 0;
    std::string out_text_, err_text_;
    std::size_t consumed_ = 0;
};

}  // namespace stress
