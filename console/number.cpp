#include "console/number.hpp"

#include <cstdio>

namespace console {

std::string double_text(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", value);
    std::string text = buf;
    // The exponent always has three digits, as on the consoles these
    // programs were first written for: 1e+06 becomes 1e+006.
    const auto e = text.find('e');
    if (e != std::string::npos && e + 2 < text.size()) {
        std::string digits = text.substr(e + 2);
        while (digits.size() < 3) digits.insert(0, 1, '0');
        text = text.substr(0, e + 2) + digits;
    }
    return text;
}

}  // namespace console
