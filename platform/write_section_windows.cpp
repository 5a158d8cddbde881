#include "platform/write_section.hpp"

#include <windows.h>

#include "platform/windows_console.hpp"

namespace platform {
namespace {

// Entered by the thread that writes for as long as it writes (a critical
// section may be entered again by the thread that holds it, so sections
// nest), and by the control handler's thread before the program ends.
struct Writing {
    Writing() { ::InitializeCriticalSection(&section); }
    CRITICAL_SECTION section;
};
Writing& writing() {
    static Writing w;
    return w;
}
// Made before main, so that the handler's thread never makes it.
[[maybe_unused]] Writing& made = writing();

}  // namespace

WriteSection::WriteSection() { ::EnterCriticalSection(&writing().section); }

WriteSection::~WriteSection() { ::LeaveCriticalSection(&writing().section); }

namespace windows_console {

void finish_writes() { ::EnterCriticalSection(&writing().section); }

}  // namespace windows_console
}  // namespace platform
