// A stretch of writing to a file that no signal cuts short.
//
// A catchable signal that ends the program (Ctrl-C, SIGTERM as `timeout`
// and service managers send it, SIGHUP, SIGQUIT) or stops it (Ctrl-Z)
// while it writes would leave half a record or half a batch in the file, or
// a lock held by a stopped process. While a section is open those signals
// are held; they take effect as soon as the last section is closed, a few
// milliseconds later. Sections nest. On Windows the console's control
// handler (Ctrl-C, Ctrl-Break, a closing window) waits for the section to
// end before the program ends.
//
// SIGKILL cannot be held: docs/reliability.md says what survives it.
#pragma once

namespace platform {

class WriteSection {
public:
    WriteSection();
    ~WriteSection();
    WriteSection(const WriteSection&) = delete;
    WriteSection& operator=(const WriteSection&) = delete;
};

}  // namespace platform
