#include "platform/stdio.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/terminal.hpp"

namespace platform {
namespace {

Codec* codec = nullptr;
bool exiting = false;

bool write_all(int fd, const char* p, std::size_t n, int& err) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{fd, POLLOUT, 0};
            ::poll(&pfd, 1, -1);
            continue;
        }
        err = w < 0 ? errno : EIO;
        return false;
    }
    return true;
}

// A failed write to the console: the program cannot talk to its user any
// more, so it ends. A reader that went away (a closed pipe) is no error
// worth a message; anything else (a full disk) is said on standard error.
[[noreturn]] void output_failed(int err) {
    if (err != EPIPE) {
        std::string msg = program_name();
        msg += ": write error: ";
        msg += std::strerror(err);
        msg += '\n';
        int ignored;
        write_all(2, msg.data(), msg.size(), ignored);
    }
    if (exiting) ::_exit(1);
    exiting = true;
    std::exit(1);
}

class OutBuf final : public std::streambuf {
public:
    OutBuf(int fd, bool eager, OutBuf* before) : fd_(fd), tty_(::isatty(fd) == 1), eager_(eager), before_(before) {
        setp(buf_, buf_ + sizeof buf_);
    }

    bool terminal() const { return tty_; }

    // Writes out the buffer; on failure the program ends (see output_failed).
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
        send(p, len);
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

    // A large piece (a listing's block) goes out on its own write, or is
    // transcoded on its own, once what is buffered before it has gone,
    // rather than being copied through the buffer first.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const auto size = static_cast<std::size_t>(n);
        if (size < sizeof buf_ / 4) return std::streambuf::xsputn(s, n);
        drain();
        if (broken_) return n;
        if (codec) {
            converted_.clear();
            codec->encode(s, size, converted_);
            send(converted_.data(), converted_.size());
        } else {
            send(s, size);
        }
        return n;
    }

    // A flush reaches a terminal at once; a pipe or file gets large blocks
    // (the buffer is always drained before input, waits and exit).
    int sync() override {
        if (tty_ || eager_) drain();
        return 0;
    }

private:
    void send(const char* p, std::size_t len) {
        int err = 0;
        if (!write_all(fd_, p, len, err)) {
            broken_ = true;
            // Standard error has nowhere to report its own failure.
            if (fd_ == 1) output_failed(err);
        }
    }

    int fd_;
    bool tty_;
    bool eager_;
    bool broken_ = false;
    OutBuf* before_;
    std::string converted_;
    char buf_[1 << 16];
};

// Standard input, read in blocks and, with a codec, decoded block by block.
//
// The put-back slot. A stream may hand back the character it read last
// (unget, putback) even when that character ended the block before, whose
// storage the next block overwrites. So the last character is saved before
// each read, each block is stored one place after the start of its storage
// (raw_ + 1, or decoded_ after its first byte), and the saved character goes
// into the place before it, raw_[0] or decoded_[0]. The get area then begins
// at that slot (eback), one place before the next character (gptr). Read
// bytes start without a slot while nothing has been read (a put-back there
// fails, as at the start of any stream); decoded text always has one, NUL
// before the first block.
class InBuf final : public std::streambuf {
public:
    InBuf() : tty_(::isatty(0) == 1) { setg(raw_, raw_, raw_); }

    bool terminal() const { return tty_; }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        // The put-back slot's character (see above), saved before the read
        // overwrites it.
        const bool had = gptr() > eback();
        const char last = had ? gptr()[-1] : 0;
        flush_console();
        while (!ended_) {
            const ssize_t r = ::read(0, raw_ + 1, sizeof raw_ - 1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd pfd{0, POLLIN, 0};
                ::poll(&pfd, 1, -1);
                continue;
            }
            if (r <= 0) {
                // End of input stays ended: a terminal that delivers Ctrl-D
                // is not read again.
                ended_ = true;
                if (codec) {
                    decoded_.assign(1, last);
                    codec->decode(nullptr, 0, decoded_, true);
                    if (decoded_.size() > 1) return serve_decoded();
                }
                return traits_type::eof();
            }
            if (!codec) {
                raw_[0] = last;
                setg(raw_ + (had ? 0 : 1), raw_ + 1, raw_ + 1 + r);
                return traits_type::to_int_type(*gptr());
            }
            decoded_.assign(1, last);
            codec->decode(raw_ + 1, static_cast<std::size_t>(r), decoded_, false);
            if (decoded_.size() > 1) return serve_decoded();
        }
        return traits_type::eof();
    }

private:
    int_type serve_decoded() {
        char* d = decoded_.data();
        setg(d, d + 1, d + decoded_.size());
        return traits_type::to_int_type(*gptr());
    }

    bool tty_;
    bool ended_ = false;
    std::string decoded_;
    char raw_[1 << 16];
};

OutBuf* out = nullptr;
OutBuf* err = nullptr;
InBuf* in = nullptr;

// The one exit path: everything written reaches its place, a write that
// fails at the end still makes the status 1, and the terminal is given back.
void closeout() {
    exiting = true;
    flush_console();
    terminal::restore();
}

// A standard descriptor closed at start (`program >&-`) would be taken by the
// first file the program opens, and console text would be written into its
// data file. Each closed one is held by /dev/null opened the other way
// round, so using it still fails as on a closed descriptor.
void hold_closed_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// Before main: our buffers on the standard streams. They are never freed,
// since the library flushes the standard streams after our own statics die.
struct Install {
    Install() {
        hold_closed_descriptors();
        out = new OutBuf(1, false, nullptr);
        err = new OutBuf(2, true, out);
        in = new InBuf();
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
        std::clog.rdbuf(err);
        std::cin.rdbuf(in);
        // Reading drains standard output itself (see InBuf), and a flush of
        // output that is no terminal does nothing: the tie's flush before
        // each read would be a call per line for nothing.
        if (!out->terminal()) std::cin.tie(nullptr);
        // A closed pipe shows up as a failed write (handled above), not as a
        // signal that kills the program halfway through a file operation.
        std::signal(SIGPIPE, SIG_IGN);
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

const char* program_name() { return program_invocation_short_name; }

bool stdout_is_terminal() { return out && out->terminal(); }
bool stdin_is_terminal() { return in && in->terminal(); }

bool is_terminal(const std::ostream& stream) {
    const std::streambuf* buf = stream.rdbuf();
    return buf && ((buf == out && out->terminal()) || (buf == err && err->terminal()));
}

}  // namespace platform
