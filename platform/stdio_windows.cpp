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
#include "platform/windows_console.hpp"

namespace platform {

namespace {

HANDLE standard_handle(int fd) {
    return ::GetStdHandle(fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

using windows_console::is_console;

// Console text with each LF sent as CR LF, as the C run time's text mode
// sends it: the console's own return at a line feed may be turned off
// (DISABLE_NEWLINE_AUTO_RETURN), and then a bare LF only moves down.
bool write_console(HANDLE console, const char* p, std::size_t n) {
    std::string text;
    text.reserve(n + n / 8 + 1);
    for (const char* const end = p + n; p < end;) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!lf) {
            text.append(p, end);
            break;
        }
        text.append(p, lf);
        text += "\r\n";
        p = lf + 1;
    }
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t left = text.size() - at;
        const DWORD chunk = left > (1u << 20) ? 1u << 20 : static_cast<DWORD>(left);
        DWORD done = 0;
        if (!::WriteConsoleA(console, text.data() + at, chunk, &done, nullptr) || done == 0) return false;
        at += done;
    }
    return true;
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
// (the C run time's own path to it would convert them on the way), with CR
// LF for LF. A pipe or a file goes through the C run time in text mode: LF
// arrives as CR LF there too, as from every Windows console program.
bool write_all(int fd, bool console, const char* p, std::size_t n, int& err) {
    if (console) {
        if (write_console(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), p, n)) return true;
        err = EIO;
        return false;
    }
    while (n > 0) {
        const unsigned chunk = n > (1u << 20) ? 1u << 20 : static_cast<unsigned>(n);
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
// file is data. At the console, Ctrl-Z (then Enter) ends the input. Ctrl-C
// there does not: it cuts the read short with no bytes, and the control
// handler ends the program (see platform/terminal.hpp), so the read is
// made again, to wait for that; a program that ignores Ctrl-C reads on.
std::size_t read_input(char* first, std::size_t room, int& err) {
    static const HANDLE input = standard_handle(0);
    static const bool console = is_console(input);
    while (!input_ended) {
        char* to = first;
        if (cr_held) *to++ = '\r';
        DWORD got = 0;
        ::SetLastError(ERROR_SUCCESS);
        const bool ok = ::ReadFile(input, to, static_cast<DWORD>(first + room - to), &got, nullptr);
        if (console && got == 0 && ::GetLastError() == ERROR_OPERATION_ABORTED) continue;
        cr_held = false;
        if (!ok || got == 0) {
            input_ended = true;
            // A pipe whose writer went away ends as a file does; anything
            // else that fails is an input that cannot be read.
            const DWORD why = ok ? ERROR_SUCCESS : ::GetLastError();
            if (why != ERROR_SUCCESS && why != ERROR_BROKEN_PIPE && why != ERROR_HANDLE_EOF && why != ERROR_NO_DATA)
                err = why == ERROR_ACCESS_DENIED ? EACCES : EIO;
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
// The path may be longer than MAX_PATH: the room grows until it fits.
const char* program_name() {
    static const std::string name = [] {
        std::string full(MAX_PATH, '\0');
        for (;;) {
            const DWORD n = ::GetModuleFileNameA(nullptr, full.data(), static_cast<DWORD>(full.size()));
            if (n < full.size() || full.size() >= (1u << 16)) {
                full.resize(n);
                break;
            }
            full.resize(full.size() * 2);
        }
        const auto slash = full.find_last_of("\\/");
        if (slash != std::string::npos) full.erase(0, slash + 1);
        if (full.size() > 4 && _stricmp(full.c_str() + full.size() - 4, ".exe") == 0) full.resize(full.size() - 4);
        return full;
    }();
    return name.c_str();
}

}  // namespace platform
