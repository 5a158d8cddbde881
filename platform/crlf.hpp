// The one CR LF joiner of the Windows build: text read from a file or from
// standard input has each CR LF line end read as LF, as the C run time's
// text mode reads it, and every other byte as it is.
#pragma once

namespace platform {

// Joins each CR LF in [first, end) into LF, in place, and returns the end of
// the bytes kept. A CR that ends them, when `more` bytes may follow, is not
// kept but held (`cr_held` true): the caller puts it back before those bytes,
// which tell what it is.
inline char* join_crlf(char* first, char* end, bool more, bool& cr_held) {
    cr_held = false;
    char* out = first;
    for (char* p = first; p < end; ++p) {
        if (*p == '\r' && p + 1 == end && more) {
            cr_held = true;
            break;
        }
        if (*p == '\r' && p + 1 < end && p[1] == '\n') continue;
        *out++ = *p;
    }
    return out;
}

}  // namespace platform
