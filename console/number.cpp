#include "console/number.hpp"

#include <charconv>

namespace console {

std::string double_text(double value) {
    // As printf's "%.6g" writes it.
    char buf[32];
    const char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6).ptr;
    std::string text(buf, static_cast<std::size_t>(end - buf));
    // The exponent always has three digits, as on the consoles these
    // programs were first written for: 1e+06 becomes 1e+006.
    const auto e = text.find('e');
    if (e != std::string::npos && text.size() - e == 4) text.insert(e + 2, 1, '0');
    return text;
}

}  // namespace console
