// The programs on a real console, started as cmd starts them, with every mix
// of console and redirected standard handles: whatever road a program takes
// (the end of input, Ctrl-C at a prompt, Ctrl-C at the pause), the console's
// code pages, the attributes of new text and of every cell, and its modes
// are as they were when it ends. "cls" clears the whole buffer, what lies
// beyond the window too; Ctrl-C ends a program with STATUS_CONTROL_C_EXIT
// and never by its closing road.
//
// Run under a pseudo-terminal, where Wine gives it a console; ends with
// status 77 (skipped) without one. The programs are those beside it; the
// report also goes to the file named by the argument, if any.
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

namespace {

int failures = 0;

// The report goes to a file as well: on the console the programs clear it.
std::FILE* report = nullptr;

void check(bool ok, const std::string& what) {
    if (!ok) ++failures;
    for (std::FILE* to : {stdout, report}) {
        if (!to) continue;
        std::fprintf(to, "%s%s\n", ok ? "ok: " : "FAILED: ", what.c_str());
        std::fflush(to);
    }
}

const HANDLE console_out = ::GetStdHandle(STD_OUTPUT_HANDLE);
const HANDLE console_in = ::GetStdHandle(STD_INPUT_HANDLE);

// The console as a program may leave it.
struct State {
    UINT output_cp = 0;
    UINT input_cp = 0;
    WORD attributes = 0;
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    std::vector<WORD> cells;
};

COORD buffer_size() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(console_out, &info);
    return info.dwSize;
}

DWORD cell_count() {
    const COORD size = buffer_size();
    return static_cast<DWORD>(size.X) * static_cast<DWORD>(size.Y);
}

State state() {
    State s;
    s.output_cp = ::GetConsoleOutputCP();
    s.input_cp = ::GetConsoleCP();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(console_out, &info);
    s.attributes = info.wAttributes;
    ::GetConsoleMode(console_in, &s.input_mode);
    ::GetConsoleMode(console_out, &s.output_mode);
    s.cells.resize(cell_count());
    DWORD read = 0;
    ::ReadConsoleOutputAttribute(console_out, s.cells.data(), static_cast<DWORD>(s.cells.size()), COORD{0, 0}, &read);
    s.cells.resize(read);
    return s;
}

// What differs, said briefly: the first cell that differs stands for all.
std::string differences(const State& before, const State& after) {
    std::string out;
    auto say = [&out](const char* what, unsigned was, unsigned is) {
        char line[96];
        std::snprintf(line, sizeof line, " %s %#x, was %#x;", what, is, was);
        out += line;
    };
    if (after.output_cp != before.output_cp) say("output code page", before.output_cp, after.output_cp);
    if (after.input_cp != before.input_cp) say("input code page", before.input_cp, after.input_cp);
    if (after.attributes != before.attributes) say("attributes of new text", before.attributes, after.attributes);
    if (after.input_mode != before.input_mode) say("input mode", before.input_mode, after.input_mode);
    if (after.output_mode != before.output_mode) say("output mode", before.output_mode, after.output_mode);
    if (after.cells.size() != before.cells.size()) {
        say("cells", static_cast<unsigned>(before.cells.size()), static_cast<unsigned>(after.cells.size()));
    } else {
        for (std::size_t i = 0; i < after.cells.size(); ++i) {
            if (after.cells[i] != before.cells[i]) {
                say(("cell " + std::to_string(i) + " attributes").c_str(), before.cells[i], after.cells[i]);
                break;
            }
        }
    }
    return out;
}

void check_given_back(const State& before, const std::string& what) {
    const std::string changed = differences(before, state());
    check(changed.empty(), what + ": the console as it was" + (changed.empty() ? "" : ";" + changed));
}

// Text the programs could never write, at the first and the last cell of
// the buffer; the last lies beyond the window.
const char marker[] = "#mark#";
const COORD first_cell{0, 0};

COORD last_mark() {
    const COORD size = buffer_size();
    return COORD{static_cast<SHORT>(size.X - (sizeof marker - 1)), static_cast<SHORT>(size.Y - 1)};
}

// The console as a user of "color 1F" and of code pages other than 1251 has
// it, with a buffer longer than its window and something in it.
void set_up_console() {
    ::SetConsoleOutputCP(850);
    ::SetConsoleCP(437);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(console_out, &info);
    const SHORT window = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    if (info.dwSize.Y < window * 2) ::SetConsoleScreenBufferSize(console_out, COORD{info.dwSize.X, SHORT(window * 2)});
    constexpr WORD white_on_blue =
        BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;
    ::SetConsoleTextAttribute(console_out, white_on_blue);
    DWORD done = 0;
    ::FillConsoleOutputCharacterA(console_out, ' ', cell_count(), first_cell, &done);
    ::FillConsoleOutputAttribute(console_out, white_on_blue, cell_count(), first_cell, &done);
    ::WriteConsoleOutputCharacterA(console_out, marker, sizeof marker - 1, first_cell, &done);
    ::WriteConsoleOutputCharacterA(console_out, marker, sizeof marker - 1, last_mark(), &done);
    ::SetConsoleCursorPosition(console_out, COORD{0, 1});
}

std::wstring screen() {
    std::wstring cells(cell_count(), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(console_out, cells.data(), static_cast<DWORD>(cells.size()), first_cell, &read);
    cells.resize(read);
    return cells;
}

// The buffer's text for a report, blanks run together, ASCII alone.
std::string shown() {
    std::string text;
    for (const wchar_t c : screen()) {
        if (c == L' ' && !text.empty() && text.back() == ' ') continue;
        text += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return text;
}

bool marked(COORD at) {
    char cells[sizeof marker - 1] = {};
    DWORD read = 0;
    ::ReadConsoleOutputCharacterA(console_out, cells, sizeof cells, at, &read);
    return std::string(cells, read) == std::string(marker, sizeof marker - 1);
}

// Keys typed at the console, each pressed and let go.
void type(const std::string& keys) {
    std::vector<INPUT_RECORD> records;
    for (const char c : keys) {
        for (const BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD r{};
            r.EventType = KEY_EVENT;
            KEY_EVENT_RECORD& key = r.Event.KeyEvent;
            key.bKeyDown = down;
            key.wRepeatCount = 1;
            key.uChar.UnicodeChar = static_cast<WCHAR>(static_cast<unsigned char>(c));
            if (c == '\r') {
                key.wVirtualKeyCode = VK_RETURN;
            } else if (c > 0 && c < ' ') {  // Ctrl and a letter
                key.wVirtualKeyCode = static_cast<WORD>('A' + c - 1);
                key.dwControlKeyState = LEFT_CTRL_PRESSED;
            } else {
                key.wVirtualKeyCode = static_cast<WORD>(::VkKeyScanA(c) & 0xFF);
            }
            key.wVirtualScanCode = static_cast<WORD>(::MapVirtualKeyA(key.wVirtualKeyCode, MAPVK_VK_TO_VSC));
            records.push_back(r);
        }
    }
    DWORD written = 0;
    if (!records.empty())
        ::WriteConsoleInputW(console_in, records.data(), static_cast<DWORD>(records.size()), &written);
}

// Waits until `text` shows anywhere in the buffer; false when `child` ended
// first or it never came.
bool shows(const std::wstring& text, HANDLE child) {
    for (int i = 0; i < 3000; ++i) {
        if (screen().find(text) != std::wstring::npos) return true;
        if (::WaitForSingleObject(child, 20) == WAIT_OBJECT_0) return screen().find(text) != std::wstring::npos;
    }
    return false;
}

// A directory of its own for one run, with the program's data files.
struct Dir {
    std::string path;

    explicit Dir(const std::vector<std::pair<std::string, std::string>>& files) {
        static int runs = 0;
        char temp[MAX_PATH + 1] = {};
        ::GetTempPathA(sizeof temp, temp);
        path = std::string(temp) + "fileworks-roads-" + std::to_string(::GetCurrentProcessId()) + "-" +
               std::to_string(++runs);
        ::CreateDirectoryA(path.c_str(), nullptr);
        for (const auto& [name, bytes] : files) write(name, bytes);
    }
    ~Dir() {
        WIN32_FIND_DATAA found{};
        const HANDLE find = ::FindFirstFileA((path + "\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                ::DeleteFileA((path + "\\" + found.cFileName).c_str());
            } while (::FindNextFileA(find, &found));
            ::FindClose(find);
        }
        ::RemoveDirectoryA(path.c_str());
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;

    void write(const std::string& name, const std::string& bytes) const {
        const HANDLE f = ::CreateFileA((path + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD done = 0;
        ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        ::CloseHandle(f);
    }
    // The file's bytes, or "(missing)".
    std::string read(const std::string& name) const {
        const HANDLE f = ::CreateFileA((path + "\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) return "(missing)";
        std::string bytes;
        char block[4096];
        DWORD got = 0;
        while (::ReadFile(f, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
        ::CloseHandle(f);
        return bytes;
    }
};

// Which standard handles are the console; the others are NUL (input) or a
// file (output and error).
struct Mix {
    bool in, out, err;

    std::string name() const {
        return std::string("input ") + (in ? "console" : "NUL") + ", output " + (out ? "console" : "file") +
               ", error " + (err ? "console" : "file");
    }
};

std::string beside_me(const std::string& name) {
    std::string path(MAX_PATH, '\0');
    path.resize(::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of("\\/") + 1) + name;
}

// A program started in `dir` with the handles of `mix`.
class Run {
public:
    Run(const std::string& program, const Dir& dir, const Mix& mix) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        auto open = [&](const char* name, DWORD access, DWORD disposition) {
            const HANDLE h = ::CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, disposition,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
            handles_.push_back(h);
            return h;
        };
        const DWORD rw = GENERIC_READ | GENERIC_WRITE;
        STARTUPINFOA start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = mix.in ? open("CONIN$", rw, OPEN_EXISTING) : open("NUL", GENERIC_READ, OPEN_EXISTING);
        start.hStdOutput =
            mix.out ? open("CONOUT$", rw, OPEN_EXISTING) : open((dir.path + "\\out.txt").c_str(), rw, CREATE_ALWAYS);
        start.hStdError =
            mix.err ? open("CONOUT$", rw, OPEN_EXISTING) : open((dir.path + "\\err.txt").c_str(), rw, CREATE_ALWAYS);
        const std::string exe = beside_me(program + ".exe");
        std::string command = "\"" + exe + "\"";
        started_ = ::CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.path.c_str(),
                                    &start, &process_);
    }
    ~Run() {
        if (started_) {
            if (::WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) ::TerminateProcess(process_.hProcess, 99);
            ::CloseHandle(process_.hProcess);
            ::CloseHandle(process_.hThread);
        }
        for (const HANDLE h : handles_) ::CloseHandle(h);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    bool started() const { return started_; }
    HANDLE process() const { return process_.hProcess; }

    // The exit code, or "timed out" (the program is ended) after a minute.
    std::string wait() {
        if (!started_) return "not started";
        if (::WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0) {
            ::TerminateProcess(process_.hProcess, 99);
            return "timed out";
        }
        DWORD code = 0;
        ::GetExitCodeProcess(process_.hProcess, &code);
        char text[16];
        std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(code));
        return text;
    }

private:
    bool started_ = false;
    PROCESS_INFORMATION process_{};
    std::vector<HANDLE> handles_;
};

const std::string success = "0";
const std::string control_c_exit = "0xc000013a";

// "Иван 1990", the one person of the readers' files, in Windows-1251.
const std::string person = "\xC8\xE2\xE0\xED 1990\n";

struct Program {
    std::string name;
    bool clears;  // runs "cls"
    std::vector<std::pair<std::string, std::string>> files;
};

// The programs that switch the console to code page 1251.
const Program bulgarian[] = {
    {"guestbook", true, {}},
    {"linejot", true, {}},
    {"agecount", true, {{"names.txt", person}}},
    {"agelist", false, {{"names1.txt", person}}},
};

// Every program that sets the code page, with every mix of handles, on the
// road of the end of input: Ctrl-Z and Enter at its first prompt, a key at
// its pause (whatever of it is not read is thrown away).
void end_of_input_with_every_mix() {
    for (const Program& p : bulgarian) {
        for (int bits = 0; bits < 8; ++bits) {
            const Mix mix{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
            const std::string what = p.name + " (" + mix.name() + ")";
            Dir dir(p.files);
            set_up_console();
            ::FlushConsoleInputBuffer(console_in);
            const State before = state();
            if (mix.in) type("\x1a\rq");
            Run run(p.name, dir, mix);
            check(run.started(), what + ": started");
            const std::string status = run.wait();
            ::FlushConsoleInputBuffer(console_in);
            check(status == success, what + ": status " + status);
            check_given_back(before, what);
            // cls only on the console, and then all of it.
            const bool cleared = p.clears && mix.out;
            check(marked(first_cell) != cleared && marked(last_mark()) != cleared,
                  what + (cleared ? ": the whole buffer cleared" : ": the buffer left alone"));
        }
    }
}

// Ctrl-C ends a program at once, with the system's status for it: at a
// prompt (where it is no end of input) and at the pause (where it comes as
// a key). The console is given back and the closing road not taken.
void control_c() {
    struct Case {
        const char* what;
        Program program;
        std::string typed;     // before the Ctrl-C
        std::wstring ready;    // shown once the program waits for it
        std::wstring closing;  // shown only on the closing road
        std::vector<std::pair<std::string, std::string>> files_after;
        bool as_key;  // at the pause, where the key is read raw
    };
    const std::string pause = "Press any key to continue . . .";
    const std::wstring wpause(pause.begin(), pause.end());
    const Case cases[] = {
        {"Ctrl-C at guestbook's menu",
         bulgarian[0],
         "",
         L"Избор:",
         L"Край на програмата",
         {{"text.txt", "(missing)"}},
         false},
        {"Ctrl-C at linejot's first line", bulgarian[1], "", L"за стоп", wpause, {{"symbol.txt", ""}}, false},
        {"Ctrl-C at guestbook's pause", bulgarian[0], "\x1a\r", wpause, L"", {}, true},
        {"Ctrl-C at agelist's pause", bulgarian[3], "", wpause, L"", {}, true},
    };
    for (const Case& c : cases) {
        Dir dir(c.program.files);
        set_up_console();
        ::FlushConsoleInputBuffer(console_in);
        const State before = state();
        type(c.typed);
        Run run(c.program.name, dir, Mix{true, true, true});
        const bool ready = shows(c.ready, run.process());
        check(ready, std::string(c.what) + ": got there" + (ready ? "" : "; the console shows: " + shown()));
        if (c.as_key) {
            type("\x03");
        } else {
            ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        }
        const std::string status = run.wait();
        // Wine keeps the read of a program ended in it waiting, and hands it
        // the next key typed: a line end goes to it, if there is one, before
        // the next case types its own.
        type("\r");
        ::FlushConsoleInputBuffer(console_in);
        check(status == control_c_exit, std::string(c.what) + ": status " + status);
        check_given_back(before, c.what);
        if (!c.closing.empty()) {
            check(screen().find(c.closing) == std::wstring::npos, std::string(c.what) + ": no closing road");
        }
        for (const auto& [name, bytes] : c.files_after) {
            check(dir.read(name) == bytes, std::string(c.what) + ": " + name + " holds \"" + dir.read(name) + "\"");
        }
    }
}

// This test's own Ctrl-C (it shares the console) is let go by.
BOOL WINAPI let_go(DWORD event) { return event == CTRL_C_EVENT; }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) report = std::fopen(argv[1], "w");
    DWORD mode = 0;
    if (!::GetConsoleMode(console_out, &mode) || !::GetConsoleMode(console_in, &mode)) {
        std::printf("no console on standard input and output: skipped\n");
        return 77;
    }
    ::SetConsoleCtrlHandler(let_go, TRUE);
    ::SetEnvironmentVariableA("FILEWORKS_WAIT_SCALE", "0");
    ::SetEnvironmentVariableA("NO_COLOR", nullptr);
    end_of_input_with_every_mix();
    control_c();
    return failures == 0 ? 0 : 1;
}
