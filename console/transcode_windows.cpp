#include "console/transcode.hpp"

#include "platform/input.hpp"
#include "platform/windows_console.hpp"

namespace console {

// The console itself shows and reads Windows-1251 once its code pages are
// set: the program's bytes pass unchanged. Without a console (a pipe, a
// file) there is nothing to set.
void use_windows_1251() {
    // No codec, but the console's codeset changes: what was written goes
    // out first, and what shows as a control character is decided afresh.
    platform::set_console_codec(nullptr);
    platform::windows_console::set_code_pages(1251);
    platform::typed_text_is_windows_1251();
}

// No codec is ever needed here.
std::unique_ptr<platform::Codec> make_windows_1251_codec(const char*) { return nullptr; }

}  // namespace console
