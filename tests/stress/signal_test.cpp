// Signals: Ctrl-C, SIGTERM and SIGHUP at every kind of prompt,
// during the timed waits, the scrolling and the pause leave the terminal's
// modes and colours as they were and the data files whole; Ctrl-D there ends
// the program on its normal road. SIGTERM in the middle of a write, with
// standard output into a pipe, takes effect only once the write is whole. A
// file size limit at the default disposition of its signal is a failed
// write, not a death. A standard output whose reader goes away (`program |
// head -c 10`) ends the program quietly.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <termios.h>

#include "stress/spawn.hpp"
#include "stress/stress.hpp"

namespace {

using namespace stress;

// A place where a program waits: what is typed to get there, each answer
// once its prompt has shown, as a person types, and what it then shows last
// (the end of the prompt it waits at, or a text of its wait or scrolling).
struct Stop {
    std::vector<harness::Pty::Step> dialogue;
    std::string ready;
    bool real_waits = false;  // the timed waits kept, to be caught in one
    std::map<std::string, std::string> files = {};
};

// What the dialogue types, for the test's messages.
std::string typed(const Stop& stop) {
    std::string out;
    for (const auto& step : stop.dialogue) out += step.keys;
    return out;
}

std::string numbered_lines(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

std::string people() {
    std::string r(48, '\0');
    r.replace(0, 2, "ab");
    r[20] = 30;
    r.replace(24, 2, "cd");
    r[44] = 40;
    return r;
}

std::string flights() {
    std::string r(580, '\0');
    r.replace(0, 3, "Mon");
    r.replace(40, 2, "Bo");
    return r;
}

std::string names() { return harness::cp1251("Иван 1990\nМария 1985\n"); }

std::vector<Stop> stops(const std::string& program) {
    const std::string pause = "Press any key to continue . . . ";
    const std::map<std::string, std::vector<Stop>> all = {
        {"staffbook",
         {{{}, "from  1 to 6: "},
          {{{"to 6: ", "1\n"}}, "enter a name: "},
          {{{"to 6: ", "1\n"}, {"a name: ", "bob\n"}}, "enter the age of bob: "},
          {{{"to 6: ", "3\n"}}, "from 1 to 2: ", false, {{"test13.dat", people()}}},
          {{{"to 6: ", "5\n"}}, "name for change: ", false, {{"test13.dat", people()}}},
          {{{"to 6: ", "5\n"}, {"for change: ", "ab\n"}}, "Enter new name:", false, {{"test13.dat", people()}}},
          {{{"to 6: ", "5\n"}, {"for change: ", "ab\n"}, {"new name:", "zed\n"}},
           "Enter new age:",
           false,
           {{"test13.dat", people()}}}}},
        {"staffbook2",
         {{{}, "from  1 to 6: "},
          {{{"to 6: ", "5\n"}, {"for change: ", "ab\n"}, {"new name: ", "zed\n"}},
           "Enter new age: ",
           false,
           {{"tes13.dat", people()}}},
          {{{"to 6: ", "6\n"}}, pause}}},
        {"guestbook",
         {{{}, "Избор: "},
          {{{"Избор: ", "1\n"}}, "брой туристи: "},
          {{{"Избор: ", "1\n"}, {"туристи: ", "1\n"}}, "Име: "},
          {{{"Избор: ", "1\n"},
            {"туристи: ", "1\n"},
            {"Име: ", "Иван\n"},
            {"Фамилия: ", "Петров\n"},
            {"Държава: ", "България\n"},
            {"нощувки: ", "3\n"}},
           "нощувка: "},
          {{{"Избор: ", "2\n"}}, "Няма въведени данни", true},
          {{{"Избор: ", "4\n"}}, pause}}},
        {"flightdesk",
         {{{}, "Your choice: "},
          {{{"choice: ", "1\n"}}, "register? : "},
          {{{"choice: ", "1\n"}, {"register? : ", "2\n"}, {"Day of flight: ", "Mon\n"}}, "Pilot name: "},
          {{{"choice: ", "1\n"},
            {"register? : ", "1\n"},
            {"Day of flight: ", "Mon\n"},
            {"Pilot name: ", "Ann\n"},
            {"Flight number: ", "F1\n"},
            {"first class: ", "1\n"},
            {"second class: ", "2\n"},
            {"First class ticket price: $ ", "3\n"}},
           "Second class ticket price: $ "},
          {{{"choice: ", "3\n"}}, "Search for pilot: ", false, {{"poleti.txt", flights()}}},
          {{{"choice: ", "2\n"}}, "File does not exist!", true},
          {{{"choice: ", "4\n"}}, "Author:", true, {{"poleti.txt", flights()}}}}},
        {"tunemenu",
         {{{}, "Choose bewtween 1 and 3. ", false, {{"Menu.txt", "menu\n"}}},
          {{{"1 and 3. ", "1\n"}}, "line 3", true, {{"Simpson.txt", numbered_lines(400)}}},
          {{{"1 and 3. ", "2\n"}}, "line 2", true, {{"Vurko.txt", numbered_lines(50)}}},
          {{{"1 and 3. ", "3\n"}}, pause}}},
        {"hellohex", {{{}, pause}}},
        {"tokensplit", {{{}, pause}}},
        {"rawdoubles", {{{}, pause}}},
        {"balancelist", {{{}, pause, false, {{"clients.dat", "305 Elena 78.5\n"}}}}},
        {"agecount", {{{}, pause, false, {{"names.txt", names()}}}}},
        {"agelist", {{{}, pause, false, {{"names1.txt", names()}}}}},
        // The prompt of the first phase, again after a typed line, and the
        // prompts of the second, which end with their line end.
        {"linejot",
         {{{}, "стоп\r\n: "},
          {{{": ", "a\n"}}, ": "},
          {{{": ", "a\n"}, {": ", "$\n"}}, "Въведете стринг\r\n"},
          {{{": ", "a\n"}, {": ", "$\n"}, {"стринг\r\n", "x\n"}, {"стринг\r\n", "y\n"}}, pause}}},
        {"charpatch",
         {{{}, "enter a string: "},
          {{{"a string: ", "abcde\n"}}, "want to change? "},
          {{{"a string: ", "abcde\n"}, {"change? ", "2\n"}}, "to replace: "},
          {{{"a string: ", "abcde\n"}, {"change? ", "9\n"}, {"replace: ", "X\n"}}, "Error", true},
          {{{"a string: ", "abcde\n"}, {"change? ", "2\n"}, {"replace: ", "X\n"}}, pause}}},
    };
    const auto it = all.find(program);
    return it == all.end() ? std::vector<Stop>{} : it->second;
}

// Types the stop's dialogue and waits until it is there; "" when it is,
// else what never came.
std::string reach(harness::Pty& pty, const Stop& stop) {
    if (std::string missing = pty.answer(stop.dialogue); !missing.empty()) return missing;
    return pty.expect(stop.ready) ? "" : stop.ready;
}

class Signals : public ::testing::TestWithParam<std::string> {};

TEST_P(Signals, AtEveryKindOfPromptWaitAndPause) {
    const Program& p = program(GetParam());
    // Ctrl-D (-1) is no signal: the end of input takes the normal road.
    const std::vector<std::pair<int, const char*>> ways = {
        {0, "Ctrl-C"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {-1, "Ctrl-D"}};
    for (const auto& stop : stops(p.name)) {
        for (const auto& [sig, how] : ways) {
            if (sig < 0 && stop.real_waits) continue;  // it would be read only after the wait
            harness::Dir dir;
            for (const auto& [name, bytes] : stop.files) dir.write(name, bytes);
            std::map<std::string, Snapshot> before;
            for (const auto& f : p.files) before[f.name] = snapshot(dir, f.name);
            harness::Env env;
            if (stop.real_waits) env["FILEWORKS_WAIT_SCALE"] = "1";
            const std::string what =
                p.name + ": " + how + " at \"" + stop.ready + "\" after typing " + escaped(typed(stop));
            harness::Pty pty(p.name, dir, env);
            ASSERT_EQ(reach(pty, stop), "") << what << ": never got there\n" << escaped(pty.shown(), 3000);
            if (sig > 0)
                pty.signal(sig);
            else
                pty.send(sig == 0 ? "\x03" : "\x04");
            // The normal road may end with the pause, which waits for its key
            // on a terminal.
            if (sig < 0 && pty.expect("Press any key", std::chrono::seconds(20))) pty.send("q");
            const auto o = pty.wait(run_bound);
            EXPECT_FALSE(o.timed_out) << what << ": did not end";
            if (sig < 0) {
                EXPECT_TRUE(o.signal == 0 && o.status == 0)
                    << what << ": ended with status " << o.status << ", signal " << o.signal;
            } else {
                const int expected = sig ? sig : SIGINT;
                EXPECT_TRUE(o.signal == expected || (o.signal == 0 && (o.status == 0 || o.status == 1)))
                    << what << ": ended with status " << o.status << ", signal " << o.signal;
            }
            EXPECT_TRUE(same_modes(pty.modes(), pty.initial_modes())) << what << ": terminal modes not given back";
            // The end of input ends on the normal road, on a line of its own;
            // a signal ends the program where it was.
            if (sig < 0) {
                EXPECT_EQ(harness::end_faults(pty.screen()), "") << what;
            } else {
                EXPECT_EQ(pty.screen().pen(), "") << what;
            }
            EXPECT_EQ(o.out.find("Sanitizer"), std::string::npos) << what << "\n" << o.out;
            EXPECT_EQ(o.out.find("runtime error:"), std::string::npos) << what << "\n" << o.out;
            for (const auto& f : p.files) {
                const Snapshot after = snapshot(dir, f.name);
                // Nothing was complete when the signal came: record files
                // are as they were (or created empty, as a registration
                // opens its file before the batch is typed).
                if (f.role == Role::records) {
                    const Snapshot& was = before[f.name];
                    const bool same = after == was || (was.kind == Snapshot::missing &&
                                                       after.kind == Snapshot::regular && after.bytes.empty());
                    EXPECT_TRUE(same) << what << ": \"" << f.name << "\" changed";
                }
                EXPECT_EQ(check_file(p, f, before[f.name], after, false), "") << what;
            }
        }
    }
}

// Whether what the screen shows under the shell's "stopped=148" line may
// still become the rows `wanted` as more comes: each row so far the start
// of its own, and none past them. False once it is plainly something else.
bool may_become(const harness::Screen& screen, const std::vector<std::string>& wanted) {
    const int cursor = screen.cursor().row;
    int mark = cursor;
    while (mark >= 0 && screen.row(mark) != "stopped=148") --mark;
    if (mark < 0) return true;  // the shell's line is still to come
    for (int r = mark + 1; r < harness::Screen::rows; ++r) {
        const auto k = static_cast<std::size_t>(r - mark - 1);
        const std::string text = screen.row(r);
        if (k < wanted.size() ? !wanted[k].starts_with(text) : !text.empty() || r <= cursor) return false;
    }
    return true;
}

// Ctrl-Z at a prompt or the pause, in a shell with job control as a user
// has it, then fg: on the screen, the program shows again exactly the line
// it waits at, as it was before the stop (when it waits after a line end,
// that line and the empty one under it), and goes on reading there; at the
// end the shell's next line starts at its first column, and the terminal is
// as it was.
TEST_P(Signals, CtrlZThenFgShowsThePromptAgain) {
    const Program& p = program(GetParam());
    // The shell's own report of fg (the command line) goes elsewhere, so
    // what follows the stop is the program's alone.
    const std::string script = harness::shell_command(p.name) + "; echo stopped=$?; fg >/dev/null; echo ended=$?";
    for (const auto& stop : stops(p.name)) {
        if (stop.real_waits) continue;  // a wait or the scrolling: no prompt
        harness::Dir dir;
        for (const auto& [name, bytes] : stop.files) dir.write(name, bytes);
        const std::string what =
            p.name + ": Ctrl-Z at \"" + escaped(stop.ready) + "\" after typing " + escaped(typed(stop));
        harness::Pty pty("/bin/bash", dir, {}, {"--norc", "--noprofile", "-m", "-c", script});
        ASSERT_EQ(reach(pty, stop), "") << what << ": never got there\n" << escaped(pty.shown(), 3000);
        // The line it waits at, as the screen shows it.
        const harness::Screen before = pty.screen();
        const harness::Position at = before.cursor();
        std::vector<std::string> waits_at = {before.row(at.row)};
        if (at.column == 0 && at.row > 0) waits_at.insert(waits_at.begin(), before.row(at.row - 1));
        pty.send("\x1a");
        ASSERT_TRUE(pty.expect("stopped=148\r\n")) << what << ": did not stop\n" << escaped(pty.shown(), 3000);
        // Shown again: the cursor back in its column, the rows up to it those
        // it waited at, right under the shell's line. Awaited only while
        // what has come may still grow into that.
        std::vector<std::string> shown_again;
        harness::Position again;
        pty.expect_screen([&](const harness::Screen& after) {
            again = after.cursor();
            const int first = again.row - static_cast<int>(waits_at.size()) + 1;
            shown_again.clear();
            if (first >= 1 && after.row(first - 1) == "stopped=148")
                for (int r = first; r <= again.row; ++r) shown_again.push_back(after.row(r));
            return (shown_again == waits_at && again.column == at.column) || !may_become(after, waits_at);
        });
        EXPECT_EQ(shown_again, waits_at) << what << ": the line it waits at was not shown again as it was\n"
                                         << pty.screen().text();
        EXPECT_EQ(again.column, at.column) << what;
        // Ctrl-D there takes the normal road, which may end with the pause.
        const bool at_pause = stop.ready.starts_with("Press any key");
        pty.send(at_pause ? "q" : "\x04");
        if (!at_pause && pty.expect("Press any key", std::chrono::seconds(20))) pty.send("q");
        EXPECT_TRUE(pty.expect("ended=0")) << what << "\n" << escaped(pty.shown(), 3000);
        const auto o = pty.wait(run_bound);
        EXPECT_FALSE(o.timed_out) << what << ": did not end";
        EXPECT_TRUE(same_modes(pty.modes(), pty.initial_modes())) << what << ": terminal modes not given back";
        const harness::Screen end = pty.screen();
        EXPECT_EQ(harness::end_faults(end), "") << what;
        const auto lines = end.lines();
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), "ended=0") != lines.end())
            << what << ": the shell's line does not start at its first column\n"
            << end.text();
        EXPECT_EQ(o.out.find("Sanitizer"), std::string::npos) << what << "\n" << o.out;
        EXPECT_EQ(o.out.find("runtime error:"), std::string::npos) << what << "\n" << o.out;
    }
}

std::string typed_flight(int k) { return "Mon\nPilot\nF" + std::to_string(k) + "\n1\n2\n3\n4\n"; }

// A write aimed at: the program is brought to the prompt just before it
// (`ready`, shown `times` times), given the line that sets it off (`last`),
// and sent SIGTERM a moment later. What the file may hold afterwards: its
// bytes before (`before`), or after the whole write (`after`), or, where a
// write is made of pieces that are each whole (`whole_piece`), something in
// between that ends with a whole piece. The moment is steered at the write
// (or at the byte `steer_at` of the file, where that is set): a
// run whose file was not written yet (or ended there or before) is sent its
// signal later the next time, one whose file was, sooner.
struct AimedWrite {
    std::string what;
    std::string file;
    std::string before;
    std::string typed;
    std::string ready;
    std::size_t times;
    std::string last;
    std::string after;
    std::function<bool(const std::string&)> whole_piece = nullptr;
    std::size_t steer_at = 0;
};

std::vector<AimedWrite> aimed_writes(const std::string& program) {
    std::vector<AimedWrite> out;
    if (program == "flightdesk") {
        std::string typed = "1\n30\n";
        std::string batch;
        for (int k = 0; k < 30; ++k) {
            typed += typed_flight(k);
            batch += flight(k);
        }
        typed.resize(typed.size() - 2);  // the last price is the last line
        const std::string before = flight(100) + flight(101);
        out.push_back({"a batch of 30 flights", "poleti.txt", before, typed, "Second class ticket price: $ ", 30, "4\n",
                       before + batch});
    }
    if (program == "staffbook" || program == "staffbook2") {
        const std::string file = program == "staffbook" ? "test13.dat" : "tes13.dat";
        // 170 people fill 4080 bytes: the next record and the 171st cross
        // the first page's end.
        std::string before;
        for (int k = 0; k < 170; ++k) before += person("p" + std::to_string(k), k);
        out.push_back({"an append across a page's end", file, before, "1\nann\n", "enter the age of ann: ", 1, "33\n",
                       before + person("ann", 33)});
        const std::string changed = before + person("zed", 1);
        out.push_back({"a change across a page's end", file, changed, "5\nzed\nnew\n", "Enter new age:", 1, "77\n",
                       before + person("new", 77)});
    }
    if (program == "linejot") {
        // Far more than one block of lines, typed at once.
        std::string lines;
        for (int k = 0; k < 40000; ++k) lines += "line number " + std::to_string(100000 + k) + "\n";
        out.push_back({"40 000 lines", "symbol.txt", "", "", "за стоп", 1, lines + "$\n", lines + "$\n",
                       [](const std::string& bytes) { return bytes.empty() || bytes.back() == '\n'; }});
    }
    if (program == "guestbook") {
        // The list after an entry of 50 tourists: its lines, each appended
        // on its own, go past the first page's end.
        std::string typed = "1\n50\n";
        std::string lines;
        for (int k = 0; k < 50; ++k) {
            typed += "Ivan" + std::to_string(k) + "\nPetrov\nBulgaria\n3\n50\n";
            lines += " Ivan" + std::to_string(k) + " Petrov, Bulgaria, 3" + harness::cp1251(" нощувки по ") + " 50" +
                     harness::cp1251(" лева.") + "\n";
        }
        const std::string before = harness::cp1251("Въведени туристи.\n") + lines;
        const std::string after = before + harness::cp1251("Списък на туристи.\n") + lines;
        const std::size_t crossing = after.rfind('\n', 4095) + 1;
        out.push_back({"the lines of a list of 50 tourists", "text.txt", before, typed, "Избор: ", 2, "2\n", after,
                       [after](const std::string& bytes) {
                           return !bytes.empty() && bytes.back() == '\n' && after.compare(0, bytes.size(), bytes) == 0;
                       },
                       crossing});
    }
    return out;
}

// SIGTERM at random moments around a write, with standard output a pipe (as
// under `timeout` or a service manager): the signal takes effect, and the
// file holds what it held before or all that was written, never a part.
// The moment is steered towards the write: later after a run that stopped
// before it, earlier after one that stopped after it.
class SignalsDuringWrites : public ::testing::TestWithParam<std::string> {};

TEST_P(SignalsDuringWrites, TermAroundAWriteIntoAPipe) {
    using Clock = std::chrono::steady_clock;
    Rng rng(seed());
    const int runs = stress::runs(150);
    const auto aims = aimed_writes(GetParam());
    // A write within one page is never cut in part: the kernel stops a
    // write for a fatal signal only at a page's end.
    if (aims.empty()) GTEST_SKIP() << GetParam() << " writes its file in one write within a page";
    for (const auto& aim : aims) {
        SCOPED_TRACE(GetParam() + ": " + aim.what);
        double delay_us = 0;
        int before = 0, after = 0, between = 0, failures = 0;
        for (int run = 0; run < runs && failures < 3; ++run) {
            harness::Dir dir;
            if (!aim.before.empty()) dir.write(aim.file, aim.before);
            Piped program(GetParam(), dir);
            program.send(aim.typed);
            bool ready = true;
            for (std::size_t k = 0; k < aim.times && ready; ++k) ready = program.expect(aim.ready);
            ASSERT_TRUE(ready) << "never got to \"" << aim.ready << "\"";
            const auto wait = std::chrono::nanoseconds(
                static_cast<long long>(1000 * delay_us * (0.5 + static_cast<double>(rng.below(1001)) / 1000)));
            program.send(aim.last);
            for (const auto until = Clock::now() + wait; Clock::now() < until;) {
            }
            program.signal(SIGTERM);
            const auto o = program.wait(run_bound);
            const std::string file = dir.read(aim.file).value_or("");
            EXPECT_TRUE(!o.timed_out && o.signal == SIGTERM) << "run " << run << ": status " << o.status << ", signal "
                                                             << o.signal << "; standard error " << escaped(o.err);
            const bool early = aim.steer_at ? file.size() <= aim.steer_at : file == aim.before;
            delay_us = early ? std::min(delay_us * 1.3 + 5, 1e6) : delay_us * 0.7;
            if (file == aim.before) {
                ++before;
            } else if (file == aim.after) {
                ++after;
            } else if (aim.whole_piece && aim.whole_piece(file)) {
                ++between;
            } else {
                ++failures;
                ADD_FAILURE() << "run " << run << " (SIGTERM about " << static_cast<long>(delay_us)
                              << " us after the last line): the file holds " << file.size() << " bytes, "
                              << escaped(file.substr(file.size() < 80 ? 0 : file.size() - 80)) << " at its end";
            }
        }
        std::printf("%s, %s: SIGTERM came before the write %d times, after it %d times, between its pieces %d times\n",
                    GetParam().c_str(), aim.what.c_str(), before, after, between);
    }
}

// The calls a traced run of `program` makes on `file` (strace's -P), each
// with the number of its uses.
// `limit` goes before the command (a `ulimit`), and standard input is the
// file .input.
std::vector<std::pair<std::string, int>> calls_on(const harness::Dir& dir, const std::string& program,
                                                  const std::string& file, const std::string& limit) {
    // The trace goes to standard error, a pipe, which no limit cuts.
    const auto o = harness::run_with_args("/bin/bash", dir,
                                          {"-c", limit + "exec strace -qq -o /dev/stderr -P " + file + " " +
                                                     harness::shell_command(program) + " < .input"},
                                          "", harness::under_tracer(), run_bound);
    std::vector<std::pair<std::string, int>> calls;
    std::size_t start = 0;
    while (start < o.err.size()) {
        auto end = o.err.find('\n', start);
        if (end == std::string::npos) end = o.err.size();
        const std::string l = o.err.substr(start, end - start);
        start = end + 1;
        const auto paren = l.find('(');
        if (paren == std::string::npos || l.rfind("strace: ", 0) == 0) continue;
        const std::string call = l.substr(0, paren);
        // Those that open, lock, write, cut, flush or close it: a signal at a
        // call that only looks at the file lands as at the next of these.
        static const std::vector<std::string> changing = {"openat",    "flock",     "write", "writev", "pwrite64",
                                                          "ftruncate", "fdatasync", "fsync", "close"};
        if (std::find(changing.begin(), changing.end(), call) == changing.end()) continue;
        auto it = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == call; });
        if (it == calls.end())
            calls.emplace_back(call, 1);
        else
            ++it->second;
    }
    return calls;
}

// SIGTERM delivered by strace at each use of each call a write makes on its
// file (the open, the lock, every write, the flush, the cut back), with
// standard output into a pipe: the program ends by the signal, and the file
// holds what it held before or all of the write (or whole pieces of it),
// never a part. The record writes also run under a file size limit inside
// them, so that each takes two calls, the first cut short, as a write
// stopped at a page's end leaves it, and is then cut back or put back.
// Without the write sections a signal between the calls ends the program
// with the write in part; a timed signal (above) is still needed for a
// write that the kernel stops in its middle, which under a tracer it never
// does.
TEST_P(SignalsDuringWrites, TermAtEachCallOfAWrite) {
    HARNESS_NEEDS_LINUX("signals delivered through strace");
    if (!harness::emulator().empty())
        GTEST_SKIP() << "under " << harness::emulator() << " the calls traced are the emulator's; run natively";
    if (!harness::strace_usable()) GTEST_SKIP() << "strace is missing or cannot trace here";
    auto aims = aimed_writes(GetParam());
    if (GetParam() == "guestbook") {
        // A new entry empties the file before its first line.
        const std::string old = harness::cp1251("Въведени туристи.\n Old Man, Here, 1") +
                                harness::cp1251(" нощувки по ") + " 9" + harness::cp1251(" лева.\n");
        const std::string entry = harness::cp1251("Въведени туристи.\n Ivan Petrov, Bulgaria, 3") +
                                  harness::cp1251(" нощувки по ") + " 50" + harness::cp1251(" лева.\n");
        aims.push_back({"a new entry over an old one", "text.txt", old, "1\n1\nIvan\nPetrov\nBulgaria\n3\n", "", 0,
                        "50\n", entry, [entry](const std::string& bytes) {
                            return !bytes.empty() && bytes.back() == '\n' && entry.compare(0, bytes.size(), bytes) == 0;
                        }});
    }
    if (aims.empty()) GTEST_SKIP() << GetParam() << " writes its file in one write within a page";
    struct Limited {
        AimedWrite aim;
        int limit_kib;
    };
    std::vector<Limited> all;
    for (const auto& aim : aims) {
        all.push_back({aim, 0});
        // The write stops at the limit, the rest is refused: none of it may
        // stay. The first page's end falls inside each of these.
        if (aim.file != "text.txt" && aim.file != "symbol.txt") {
            AimedWrite limited = aim;
            limited.what += ", a file size limit inside it";
            limited.after = aim.before;
            all.push_back({limited, aim.file == "poleti.txt" ? 8 : 4});
        }
    }
    for (const auto& [aim, limit_kib] : all) {
        SCOPED_TRACE(GetParam() + ": " + aim.what);
        const std::string input = aim.typed + aim.last;
        const std::string line = limit_kib > 0 ? "ulimit -f " + std::to_string(limit_kib) + " && " : "";
        harness::Dir count_dir;
        if (!aim.before.empty()) count_dir.write(aim.file, aim.before);
        count_dir.write(".input", input);
        const auto calls = calls_on(count_dir, GetParam(), aim.file, line);
        ASSERT_FALSE(calls.empty()) << "no call on " << aim.file;
        int runs = 0, failures = 0;
        for (const auto& [call, uses] : calls) {
            for (int n = 1; n <= uses && failures < 3; ++n) {
                harness::Dir dir;
                if (!aim.before.empty()) dir.write(aim.file, aim.before);
                dir.write(".input", input);
                const auto o = harness::run_with_args(
                    "/bin/bash", dir,
                    {"-c", line + "exec strace -qq -o /dev/null -P " + aim.file + " -e trace=" + call +
                               " -e inject=" + call + ":signal=SIGTERM:when=" + std::to_string(n) + " " +
                               harness::shell_command(GetParam()) + " < .input"},
                    "", harness::under_tracer(), run_bound);
                ++runs;
                const std::string file = dir.read(aim.file).value_or("");
                const std::string where = "SIGTERM at " + call + " call " + std::to_string(n) + ": ";
                std::string fault;
                if (o.timed_out || o.signal != SIGTERM)
                    fault = "status " + std::to_string(o.status) + ", signal " + std::to_string(o.signal) +
                            "; standard error " + escaped(o.err);
                else if (file != aim.before && file != aim.after && !(aim.whole_piece && aim.whole_piece(file)))
                    fault = "the file holds " + std::to_string(file.size()) + " bytes, " +
                            escaped(file.substr(file.size() < 80 ? 0 : file.size() - 80)) + " at its end";
                if (!fault.empty()) {
                    ++failures;
                    ADD_FAILURE() << where << fault;
                }
            }
        }
        std::printf("%s, %s: SIGTERM at %d calls\n", GetParam().c_str(), aim.what.c_str(), runs);
    }
}

// A file size limit (`ulimit -f`) with its signal, SIGXFSZ, at the default,
// which would end the program: the write fails instead, as on a full disk,
// and the program takes its road for that, with the terminal given back.
TEST_P(SignalsDuringWrites, FileSizeLimitIsAFailedWrite) {
    struct Case {
        std::string typed;
        std::map<std::string, std::string> files;
        int blocks;  // of 1024 bytes, as `ulimit -f` counts
        int status;
        std::string shown;
    };
    std::string people;
    for (int k = 0; k < 42; ++k) people += person("p" + std::to_string(k), k);  // 1008 bytes
    const std::string pause = "Press any key";
    const std::map<std::string, std::vector<Case>> all = {
        {"staffbook", {{"1\nbob\n33\n2\n6\n", {{"test13.dat", people}}, 1, 0, "Error at writing the file!"}}},
        {"staffbook2", {{"1\nbob\n33\n6\n", {{"tes13.dat", people}}, 1, 0, "Error at writing the file!"}}},
        {"flightdesk", {{"1\n1\n" + typed_flight(1) + "4\n", {{"poleti.txt", flight(0)}}, 1, 1, "Error"}}},
        {"guestbook", {{"1\n1\nИван\nПетров\nБългария\n3\n50\n4\n", {}, 0, 1, "Грешка!"}}},
        {"hellohex", {{"", {}, 0, 1, "Cannot write output file."}}},
        {"tokensplit", {{"", {}, 0, 1, "Cannot write output file."}}},
        {"rawdoubles", {{"", {}, 0, 1, "Cannot write output file."}}},
        {"linejot", {{"a\n$\nx\ny\n", {}, 0, 1, "Файлът не може да се запише"}}},
        {"charpatch", {{"abcde\n2\nX\n", {}, 0, 1, " \r\n Error"}}},
    };
    const auto it = all.find(GetParam());
    if (it == all.end()) GTEST_SKIP() << GetParam() << " writes no file";
    const Program& p = program(GetParam());
    for (const auto& c : it->second) {
        harness::Dir dir;
        for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
        std::map<std::string, Snapshot> before;
        for (const auto& f : p.files) before[f.name] = snapshot(dir, f.name);
        const std::string script =
            "ulimit -f " + std::to_string(c.blocks) + " && exec " + harness::shell_command(p.name);
        harness::Pty pty("/bin/bash", dir, {}, {"--norc", "--noprofile", "-c", script});
        pty.send(c.typed);
        EXPECT_TRUE(pty.expect(c.shown)) << p.name << ": does not show " << c.shown << "\n"
                                         << escaped(pty.shown(), 3000);
        if (pty.expect(pause, std::chrono::seconds(5))) pty.send("q");
        const auto o = pty.wait(run_bound);
        EXPECT_FALSE(o.timed_out) << p.name;
        EXPECT_EQ(o.signal, 0) << p.name << ": ended by signal " << o.signal << " (" << strsignal(o.signal) << ")";
        EXPECT_EQ(o.status, c.status) << p.name;
        EXPECT_TRUE(same_modes(pty.modes(), pty.initial_modes())) << p.name << ": terminal modes not given back";
        // Its attributes at their defaults (guestbook's yellow undone), the
        // cursor at the start of a line.
        EXPECT_EQ(harness::end_faults(pty.screen()), "") << p.name;
        for (const auto& f : p.files) {
            const Snapshot after = snapshot(dir, f.name);
            if (f.role == Role::records) {
                EXPECT_EQ(after, before[f.name]) << p.name << ": \"" << f.name << "\" changed";
            } else {
                EXPECT_EQ(check_file(p, f, before[f.name], after, false), "") << p.name;
            }
        }
    }
}

// Input that makes plenty of output, so the program is still writing when
// its reader goes away.
std::string talkative(const Program& p, std::map<std::string, std::string>& files) {
    std::string typed;
    auto repeat = [&typed](const std::string& piece, int n) {
        for (int i = 0; i < n; ++i) typed += piece;
    };
    if (p.name == "staffbook" || p.name == "staffbook2") {
        files[p.files[0].name] = people();
        repeat("2\n", 500);
        typed += "6\n";
    } else if (p.name == "flightdesk") {
        files["poleti.txt"] = flights();
        repeat("2\n", 500);
        typed += "4\n";
    } else if (p.name == "guestbook") {
        typed = "1\n1\na\nb\nc\n1\n1\n";
        repeat("2\n2\na\nb\nc\n", 200);
        typed += "4\n";
    } else if (p.name == "tunemenu") {
        files["Simpson.txt"] = numbered_lines(200);
        repeat("1\n", 50);
        typed += "3\n";
    } else if (p.name == "linejot") {
        repeat("some line\n", 500);
        typed += "$\nx\ny\n";
    } else {
        typed = p.script;
        Rng rng(seed());
        for (const auto& f : p.files)
            if (f.role == Role::read) files[f.name] = f.good(rng);
    }
    return typed;
}

TEST_P(Signals, ClosedStandardOutputEndsQuietly) {
    const Program& p = program(GetParam());
    harness::Dir dir;
    std::map<std::string, std::string> files = {};
    const std::string typed = talkative(p, files);
    for (const auto& [name, bytes] : files) dir.write(name, bytes);
    std::map<std::string, Snapshot> before;
    for (const auto& f : p.files) before[f.name] = snapshot(dir, f.name);
    const auto o = run_closed_output(p.name, dir, typed, 10, {}, run_bound);
    EXPECT_EQ(check_end(o, false), "") << p.name;
    EXPECT_EQ(o.out.size(), 10u) << p.name;
    EXPECT_EQ(o.err, "") << p.name << ": not quiet";
    for (const auto& f : p.files)
        EXPECT_EQ(check_file(p, f, before[f.name], snapshot(dir, f.name), false), "") << p.name;
}

// Lines of console text worth looking for in a file: long enough to be no
// accident, and not among what the files hold on their own.
std::vector<std::string> console_lines(const std::string& shown, const std::vector<std::string>& files) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < shown.size()) {
        auto end = shown.find('\n', start);
        if (end == std::string::npos) end = shown.size();
        const std::string line = shown.substr(start, end - start);
        start = end + 1;
        if (line.size() < 12) continue;
        bool in_file = false;
        for (const auto& f : files) in_file = in_file || f.find(line) != std::string::npos;
        if (!in_file) out.push_back(line);
    }
    return out;
}

// A standard descriptor closed at start (`program >&-`, `<&-`, `2>&-`): the
// program ends as with a failed read or write, and no console text lands in
// a data file that took the free descriptor.
TEST_P(Signals, ClosedStandardDescriptors) {
    const Program& p = program(GetParam());
    std::map<std::string, std::string> files;
    const std::string typed = talkative(p, files);
    auto fresh = [&](harness::Dir& dir) {
        for (const auto& [name, bytes] : files) dir.write(name, bytes);
    };
    harness::Dir normal_dir;
    fresh(normal_dir);
    const auto normal = harness::run(p.name, normal_dir, typed, {}, run_bound);
    std::vector<std::string> normal_files;
    for (const auto& f : p.files) normal_files.push_back(normal_dir.read(f.name).value_or(""));
    const auto lines = console_lines(normal.out, normal_files);
    for (int closed = 0; closed < 3; ++closed) {
        harness::Dir dir;
        fresh(dir);
        std::map<std::string, Snapshot> before;
        for (const auto& f : p.files) before[f.name] = snapshot(dir, f.name);
        const auto o = run_with_closed(p.name, dir, typed, closed, {}, run_bound);
        const std::string what = p.name + " with descriptor " + std::to_string(closed) + " closed";
        EXPECT_EQ(check_end(o, false), "") << what;
        for (const auto& f : p.files) {
            const Snapshot after = snapshot(dir, f.name);
            EXPECT_EQ(check_file(p, f, before[f.name], after, false), "") << what;
            for (const auto& line : lines)
                EXPECT_EQ(after.bytes.find(line), std::string::npos)
                    << what << ": console text in \"" << f.name << "\": " << escaped(line);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Signals, ::testing::ValuesIn(built_program_names()), program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Signals);
INSTANTIATE_TEST_SUITE_P(Programs, SignalsDuringWrites,
                         ::testing::ValuesIn(built_among({"guestbook", "staffbook", "staffbook2", "flightdesk",
                                                          "hellohex", "linejot", "charpatch", "tokensplit",
                                                          "rawdoubles"})),
                         program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SignalsDuringWrites);

}  // namespace
