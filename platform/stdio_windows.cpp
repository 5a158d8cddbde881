#include "platform/stdio.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/terminal.hpp"

namespace platform {
namespace {

Codec* codec = nullptr;
bool exiting = false;

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

// A console is given the bytes as they are, shown in its output code page
// (the C run time's own path to it would convert them on the way). A pipe
// or a file goes through the C run time in text mode: LF arrives as CR LF,
// as from every Windows console program.
bool write_all(int fd, bool console, const char* p, std::size_t n, int& err) {
    while (n > 0) {
        const unsigned chunk = n > (1u << 20) ? 1u << 20 : static_cast<unsigned>(n);
        if (console) {
            DWORD done = 0;
            if (!::WriteConsoleA(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), p, chunk, &done, nullptr) ||
                done == 0) {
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

[[noreturn]] void output_failed(int err) {
    if (err != EPIPE) {
        std::string msg = program_name();
        msg += ": write error: ";
        msg += std::strerror(err);
        msg += '\n';
        int ignored;
        write_all(2, is_console(::GetStdHandle(STD_ERROR_HANDLE)), msg.data(), msg.size(), ignored);
    }
    if (exiting) std::_Exit(1);
    exiting = true;
    std::exit(1);
}

class OutBuf final : public std::streambuf {
public:
    OutBuf(int fd, DWORD which, bool eager, OutBuf* before)
        : fd_(fd), console_(is_console(::GetStdHandle(which))), eager_(eager), before_(before) {
        setp(buf_, buf_ + sizeof buf_);
    }

    bool terminal() const { return console_; }

    void drain() {
        if (before_) before_->drain();
        const auto n = static_cast<std::size_t>(pptr() - pbase());
        if (n == 0) return;
        setp(buf_, buf_ + sizeof buf_);
        if (broken_) return;
        const char* p = buf_;
        std::size_t len = n;
        if (codec) {
            converted_.clear();
            codec->encode(buf_, n, converted_);
            p = converted_.data();
            len = converted_.size();
        }
        int err = 0;
        if (!write_all(fd_, console_, p, len, err)) {
            broken_ = true;
            if (fd_ == 1) output_failed(err);
        }
    }

protected:
    int_type overflow(int_type c) override {
        drain();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override {
        if (console_ || eager_) drain();
        return 0;
    }

private:
    int fd_;
    bool console_;
    bool eager_;
    bool broken_ = false;
    OutBuf* before_;
    std::string converted_;
    char buf_[1 << 16];
};

// Standard input as the C run time's text mode gives it, CR LF read as LF,
// but with its bytes otherwise as they are: a 0x1A byte from a pipe or a
// file is data. At the console, Ctrl-Z (then Enter) ends the input.
//
// The put-back slot, as in the POSIX half: the last character read is saved
// before each read and stored in the place before the new block, raw_[0] or
// decoded_[0], where the get area begins (eback), so that it can be handed
// back (unget, putback) although its own block has been overwritten. Read
// bytes start without a slot while nothing has been read; decoded text
// always has one, NUL before the first block.
class InBuf final : public std::streambuf {
public:
    InBuf() : handle_(::GetStdHandle(STD_INPUT_HANDLE)), console_(is_console(handle_)) { setg(raw_, raw_, raw_); }

    bool terminal() const { return console_; }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        // The put-back slot's character, saved before the read overwrites it.
        const bool had = gptr() > eback();
        const char last = had ? gptr()[-1] : 0;
        flush_console();
        while (!ended_) {
            char* const first = raw_ + 1;
            char* to = first;
            if (cr_held_) {
                *to++ = '\r';
                cr_held_ = false;
            }
            DWORD got = 0;
            const bool ok = ::ReadFile(handle_, to, static_cast<DWORD>(raw_ + sizeof raw_ - to), &got, nullptr);
            if (!ok || got == 0) {
                // End of input stays ended.
                ended_ = true;
            } else if (console_) {
                if (char* z = static_cast<char*>(std::memchr(to, 0x1A, got))) {
                    got = static_cast<DWORD>(z - to);
                    ended_ = true;
                }
            }
            char* const end = to + got;
            // Joins CR LF into LF; a CR at the end waits for the next read.
            char* out = first;
            for (char* p = first; p < end; ++p) {
                if (*p == '\r' && p + 1 == end && !ended_) {
                    cr_held_ = true;
                    break;
                }
                if (*p == '\r' && p + 1 < end && p[1] == '\n') continue;
                *out++ = *p;
            }
            if (out == first) continue;
            std::size_t n = static_cast<std::size_t>(out - first);
            if (codec) {
                decoded_.assign(1, last);
                codec->decode(first, n, decoded_, ended_);
                if (decoded_.size() <= 1) continue;
                char* d = decoded_.data();
                setg(d, d + 1, d + decoded_.size());
                return traits_type::to_int_type(*gptr());
            }
            raw_[0] = last;
            setg(raw_ + (had ? 0 : 1), first, first + n);
            return traits_type::to_int_type(*gptr());
        }
        return traits_type::eof();
    }

private:
    HANDLE handle_;
    bool console_;
    bool ended_ = false;
    bool cr_held_ = false;
    std::string decoded_;
    char raw_[1 << 16];
};

OutBuf* out = nullptr;
OutBuf* err = nullptr;
InBuf* in = nullptr;

// The one exit path: everything written reaches its place, and the console
// is given back.
void closeout() {
    exiting = true;
    flush_console();
    terminal::restore();
}

struct Install {
    Install() {
        out = new OutBuf(1, STD_OUTPUT_HANDLE, false, nullptr);
        err = new OutBuf(2, STD_ERROR_HANDLE, true, out);
        in = new InBuf();
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
        std::clog.rdbuf(err);
        std::cin.rdbuf(in);
        std::atexit(closeout);
    }
} const install;

}  // namespace

void set_console_codec(Codec* c) {
    flush_console();
    codec = c;
}

void flush_console() {
    if (out) out->drain();
    if (err) err->drain();
}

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

bool stdout_is_terminal() { return out && out->terminal(); }
bool stdin_is_terminal() { return in && in->terminal(); }

bool is_terminal(const std::ostream& stream) {
    const std::streambuf* buf = stream.rdbuf();
    return buf && ((buf == out && out->terminal()) || (buf == err && err->terminal()));
}

}  // namespace platform
