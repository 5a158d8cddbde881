#include "platform/stdio.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <streambuf>
#include <string>

#include "platform/codeset.hpp"
#include "platform/coverage.hpp"
#include "platform/files.hpp"
#include "platform/put_back.hpp"
#include "platform/stdio_system.hpp"
#include "platform/terminal.hpp"
#include "platform/visible.hpp"

namespace platform {
namespace {

Codec* codec = nullptr;
// Set once standard input could not be read.
bool input_failed = false;

// Set once the process is on its way out: a write that fails on that way
// ends it at once rather than starting the exit over.
bool exiting = false;

// Standard output or standard error: buffered, and with a codec transcoded
// block by block on its way out.
class OutBuf final : public std::streambuf {
public:
    // Standard output: drained when full, and at a flush when a terminal.
    explicit OutBuf(int fd) : fd_(fd), tty_(stdio_system::is_terminal(fd)) { setp(buf_, buf_ + sizeof buf_); }

    // Standard error: drained at every flush, and `output_first` (standard
    // output) drained before it each time, so that what the two show keeps
    // the order it was written in.
    OutBuf(int fd, OutBuf& output_first) : OutBuf(fd) {
        eager_ = true;
        output_first_ = &output_first;
    }

    bool terminal() const { return tty_; }

    // The program's own control sequence, after what was written before,
    // as it is.
    void send_control(const char* p, std::size_t len) {
        drain();
        release_held();
        if (!broken_) put(p, len);
    }

    // The terminal's codeset may have changed ("chcp"): what is shown
    // visibly is decided for it afresh.
    void codeset_changed() {
        release_held();
        visible_.reset();
    }

    // Writes out what is kept back for the next piece, at the end.
    void release_held() {
        if (!visible_ || broken_) return;
        const std::string_view held = visible_->rest();
        if (!held.empty()) put(held.data(), held.size());
    }

    // Writes out the buffer; on failure the program ends (fail_on_write_error).
    void drain() {
        if (output_first_) output_first_->drain();
        const auto n = static_cast<std::size_t>(pptr() - pbase());
        if (n == 0) return;
        setp(buf_, buf_ + sizeof buf_);
        if (broken_) return;
        const char* p = buf_;
        std::size_t len = n;
        if (codec) {
            len = codec->encode(buf_, n, converted_, 0);
            p = converted_.data();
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
            const std::size_t len = codec->encode(s, size, converted_, 0);
            send(converted_.data(), len);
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
    // Text, data among it, shown on a terminal only as text
    // (platform/visible.hpp).
    void send(const char* p, std::size_t len) {
        if (tty_) {
            if (!visible_) visible_.emplace(terminal_codeset());
            const std::string_view shown = visible_->shown(p, len);
            p = shown.data();
            len = shown.size();
        }
        put(p, len);
    }

    void put(const char* p, std::size_t len) {
        if (len == 0) return;
        // Standard error shares the screen when it is a terminal.
        if (tty_) terminal::shown(p, len);
        int err = 0;
        if (!stdio_system::write_all(fd_, tty_, p, len, err)) {
            broken_ = true;
            // Standard error has nowhere to report its own failure.
            if (fd_ == 1) fail_on_write_error(err);
        }
    }

    int fd_;
    bool tty_;
    bool eager_ = false;
    bool broken_ = false;
    OutBuf* output_first_ = nullptr;
    std::string converted_;
    std::optional<VisibleText> visible_;
    char buf_[1 << 16];
};

// The program waits for what is typed while one of these lives.
struct Awaiting {
    Awaiting() { terminal::awaiting_input(true); }
    ~Awaiting() { terminal::awaiting_input(false); }
    Awaiting(const Awaiting&) = delete;
    Awaiting& operator=(const Awaiting&) = delete;
};

// Standard input, read in blocks and, with a codec, decoded block by block.
// Each block is stored one place after the start of its storage (at
// raw_ + slot, or decoded_ after its first byte), leaving room for the
// put-back slot (platform/put_back.hpp) before it. Read bytes start without
// a slot while nothing has been read; decoded text always has one.
class InBuf final : public std::streambuf {
public:
    InBuf() : tty_(stdio_system::is_terminal(0)) { setg(raw_ + slot, raw_ + slot, raw_ + slot); }

    bool terminal() const { return tty_; }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const PutBack put_back(eback(), gptr());
        // Waiting from before the prompt reaches the terminal, so a stop as
        // soon as it shows finds the program waiting.
        const Awaiting awaiting;
        flush_console();
        while (!ended_) {
            int err = 0;
            const std::size_t r = stdio_system::read_input(raw_ + slot, sizeof raw_ - slot, err);
            if (tty_ && r > 0) terminal::typed(raw_ + slot, r);
            if (r == 0) {
                // End of input stays ended: a terminal that delivers Ctrl-D
                // is not read again. An input that cannot be read ends as
                // well, said, and the status is made 1 at the exit.
                ended_ = true;
                if (err != 0) {
                    input_failed = true;
                    std::cerr << program_name() << ": standard input: " << std::strerror(err) << std::endl;
                }
                if (codec) {
                    const std::size_t end = codec->decode(nullptr, 0, decoded_, 1, true);
                    if (end > 1) return serve_decoded(put_back, end);
                }
                return traits_type::eof();
            }
            if (!codec) {
                setg(put_back.begin(raw_ + slot), raw_ + slot, raw_ + slot + static_cast<std::ptrdiff_t>(r));
                return traits_type::to_int_type(*gptr());
            }
            const std::size_t end = codec->decode(raw_ + slot, r, decoded_, 1, false);
            if (end > 1) return serve_decoded(put_back, end);
        }
        return traits_type::eof();
    }

private:
    // The decoded text lies after the put-back slot, decoded_[0], up to `end`.
    int_type serve_decoded(const PutBack& put_back, std::size_t end) {
        char* d = decoded_.data();
        setg(put_back.slot(d + 1), d + 1, d + end);
        return traits_type::to_int_type(*gptr());
    }

    // A block read starts at read_alignment; the put-back slot is the byte
    // before it.
    static constexpr std::size_t slot = read_alignment;

    bool tty_;
    bool ended_ = false;
    std::string decoded_;
    alignas(read_alignment) char raw_[slot + (1 << 16)];
};

OutBuf* out = nullptr;
OutBuf* err = nullptr;
InBuf* in = nullptr;

// Memory ran out (operator new found none, here or in the library): said
// as "PROGRAM: out of memory" on standard error, after what was written
// before it, the terminal given back, status 1. Nothing here needs memory
// of its own but the flush of output that a codec transcodes; when that
// runs out as well, the message is said without it. A failure inside the
// message itself ends the process at once.
[[noreturn]] void out_of_memory() {
    static int stage = 0;
    if (stage == 2) std::_Exit(1);
    if (stage == 0) {
        stage = 1;
        exiting = true;
        flush_console();
    }
    stage = 2;
    terminal::restore();
    terminal::end_line();
    char message[256];
    const std::size_t n =
        static_cast<std::size_t>(std::snprintf(message, sizeof message, "%.200s: out of memory\n", program_name()));
    int ignored = 0;
    stdio_system::write_all(2, stdio_system::is_terminal(2), message, n, ignored);
    std::_Exit(1);
}

// Before main: our buffers on the standard streams. They are never freed,
// since the library flushes the standard streams after our own statics die.
struct Install {
    Install() {
        // First, so that even the buffers below are covered; the name is
        // made now, while there is memory for it.
        program_name();
        std::set_new_handler(out_of_memory);
        stdio_system::prepare();
        out = new OutBuf(1);
        err = new OutBuf(2, *out);
        in = new InBuf();
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
        std::clog.rdbuf(err);
        std::cin.rdbuf(in);
        // Reading drains standard output itself (see InBuf), and a flush of
        // output that is no terminal does nothing: the tie's flush before
        // each read would be a call per line for nothing.
        if (!out->terminal()) std::cin.tie(nullptr);
        std::atexit(close_out);
    }
} const install;

}  // namespace

void set_console_codec(Codec* c) {
    flush_console();
    codec = c;
    if (out) out->codeset_changed();
    if (err) err->codeset_changed();
}

void write_control_sequence(std::string_view sequence) {
    flush_console();
    if (out && out->terminal()) out->send_control(sequence.data(), sequence.size());
}

void flush_console() {
    if (out) out->drain();
    if (err) err->drain();
}

bool stdout_is_terminal() { return out && out->terminal(); }
bool stdin_is_terminal() { return in && in->terminal(); }

bool is_terminal(const std::ostream& stream) {
    const std::streambuf* buf = stream.rdbuf();
    return buf && ((buf == out && out->terminal()) || (buf == err && err->terminal()));
}

void fail_on_write_error(int err) {
    if (err != EPIPE) std::cerr << program_name() << ": write error: " << std::strerror(err) << std::endl;
    if (exiting) {
        coverage::save();
        std::_Exit(1);
    }
    exiting = true;
    std::exit(1);
}

void close_out() {
    exiting = true;
    flush_console();
    if (out) out->release_held();
    if (err) err->release_held();
    terminal::restore();
    terminal::end_line();
    // The closing road was taken because standard input could not be read:
    // a failure, whichever road ended the program.
    if (input_failed) {
        coverage::save();
        std::_Exit(1);
    }
}

}  // namespace platform
