#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/crlf.hpp"
#include "platform/stdio.hpp"
#include "platform/stdio_system.hpp"

namespace platform {

namespace {

HANDLE standard_handle(int fd) {
    return ::GetStdHandle(fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

// Standard input: whether it ended, and a CR that ended the last read, held
// until the next shows whether LF follows it.
bool input_ended = false;
bool cr_held = false;

}  // namespace

namespace stdio_system {

void prepare() {}

bool is_terminal(int fd) { return is_console(standard_handle(fd)); }

// A console is given the bytes as they are, shown in its output code page
// (the C run time's own path to it would convert them on the way). A pipe
// or a file goes through the C run time in text mode: LF arrives as CR LF,
// as from every Windows console program.
bool write_all(int fd, bool console, const char* p, std::size_t n, int& err) {
    while (n > 0) {
        const unsigned chunk = n > (1u << 20) ? 1u << 20 : static_cast<unsigned>(n);
        if (console) {
            DWORD done = 0;
            if (!::WriteConsoleA(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), p, chunk, &done, nullptr) || done == 0) {
                err = EIO;
                return false;
            }
            p += done;
            n -= done;
            continue;
        }
        const int w = _write(fd, p, chunk);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        // A reader that went away shows as a broken pipe, or as a pipe
        // being closed.
        const unsigned long why = _doserrno;
        err = why == ERROR_BROKEN_PIPE || why == ERROR_NO_DATA ? EPIPE : w < 0 ? errno : EIO;
        return false;
    }
    return true;
}

// Standard input as the C run time's text mode gives it, CR LF read as LF,
// but with its bytes otherwise as they are: a 0x1A byte from a pipe or a
// file is data. At the console, Ctrl-Z (then Enter) ends the input.
std::size_t read_input(char* first, std::size_t room) {
    static const HANDLE input = standard_handle(0);
    static const bool console = is_console(input);
    while (!input_ended) {
        char* to = first;
        if (cr_held) {
            *to++ = '\r';
            cr_held = false;
        }
        DWORD got = 0;
        const bool ok = ::ReadFile(input, to, static_cast<DWORD>(first + room - to), &got, nullptr);
        if (!ok || got == 0) {
            input_ended = true;
        } else if (console) {
            if (char* z = static_cast<char*>(std::memchr(to, 0x1A, got))) {
                got = static_cast<DWORD>(z - to);
                input_ended = true;
            }
        }
        // A CR at the end waits for the next read.
        char* const end = join_crlf(first, to + got, !input_ended, cr_held);
        if (end != first) return static_cast<std::size_t>(end - first);
    }
    return 0;
}

}  // namespace stdio_system

// The program file's name without its folder and ".exe", as it is typed.
const char* program_name() {
    static const std::string name = [] {
        char path[MAX_PATH + 1] = {};
        const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string full(path, n);
        const auto slash = full.find_last_of("\\/");
        if (slash != std::string::npos) full.erase(0, slash + 1);
        if (full.size() > 4 && _stricmp(full.c_str() + full.size() - 4, ".exe") == 0) full.resize(full.size() - 4);
        return full;
    }();
    return name.c_str();
}

}  // namespace platform
