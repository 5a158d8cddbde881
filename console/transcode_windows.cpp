#include "console/transcode.hpp"

#include <windows.h>

namespace console {

// The console itself shows and reads Windows-1251 once its code pages are
// set: the program's bytes pass unchanged. Without a console (a pipe, a
// file) there is nothing to set.
void use_windows_1251() {
    DWORD mode = 0;
    bool console = false;
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        console = console || ::GetConsoleMode(::GetStdHandle(which), &mode);
    if (!console) return;
    ::SetConsoleOutputCP(1251);
    ::SetConsoleCP(1251);
}

// No codec is ever needed here.
std::unique_ptr<platform::Codec> make_windows_1251_codec(const char*) { return nullptr; }

}  // namespace console
