// The one way a double is shown, on the console and in files alike.
#pragma once

#include <string>

namespace console {

// Default notation with 6 significant digits, trailing zeros dropped, and
// the exponent written with a sign and three digits: 600, 1.1, 1e+006.
std::string double_text(double value);

}  // namespace console
