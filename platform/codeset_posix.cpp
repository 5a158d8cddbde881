#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <langinfo.h>

#include "platform/codeset.hpp"

namespace platform {
namespace {

std::string codeset_from_locale() {
    // A locale named with UTF-8 (C.UTF-8, en_US.utf8), or the C locale, is
    // taken at its word, without loading the locale to ask it: that load
    // would lengthen every start.
    const char* named = "C";
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            named = v;
            break;
        }
    }
    // The codeset the name gives after its dot, up to a modifier (@euro).
    const char* const dot = std::strchr(named, '.');
    const std::string_view named_codeset = dot ? std::string_view(dot + 1, std::strcspn(dot + 1, "@")) : "";
    if (dot ? codeset_key(named_codeset) == "UTF8" : std::strcmp(named, "C") == 0 || std::strcmp(named, "POSIX") == 0)
        return "UTF-8";
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    std::string codeset;
    if (std::setlocale(LC_CTYPE, "")) {
        codeset = nl_langinfo(CODESET);
    } else {
        // A locale that is not installed still names its codeset.
        codeset = named_codeset;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    const std::string key = codeset_key(codeset);
    if (key.empty() || key == "ANSIX3.41968" || key == "ASCII" || key == "USASCII" || key == "UTF8") return "UTF-8";
    return codeset;
}

}  // namespace

// The locale settings do not change while the program runs.
std::string terminal_codeset() {
    static const std::string codeset = codeset_from_locale();
    return codeset;
}

}  // namespace platform
