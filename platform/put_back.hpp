// The put-back slot of a stream buffer that reads in blocks. A stream may
// hand back the character it read last (unget, putback) even when that
// character ended the block before, whose storage the next block
// overwrites. So the last character is saved before each refill and put in
// the place just before the new block, where the get area then begins
// (eback), one place before the next character (gptr).
#pragma once

namespace platform {

class PutBack {
public:
    // Saves the character before `next` in the get area that begins at
    // `begin`, if one was handed out: made before the refill.
    PutBack(const char* begin, const char* next) : had_(next > begin), last_(had_ ? next[-1] : '\0') {}

    // After a refill whose block begins at `first`: the saved character goes
    // into first[-1], and the get area begins there, or at `first` itself
    // while nothing has been read (a put-back then fails, as at the start of
    // any stream).
    char* begin(char* first) const {
        first[-1] = last_;
        return had_ ? first - 1 : first;
    }

    // The same, with the slot kept even before the first read (NUL there).
    char* slot(char* first) const {
        first[-1] = last_;
        return first - 1;
    }

private:
    bool had_;
    char last_;
};

}  // namespace platform
