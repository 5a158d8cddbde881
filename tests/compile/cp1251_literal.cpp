// Compiled by the tests: must fail as it stands, and pass with GOOD_CHARACTER.
#include "console/cp1251.hpp"

#ifdef GOOD_CHARACTER
constexpr auto text = console::cp1251("Ёж №1");
#else
constexpr auto text = console::cp1251("Ёж €1 ✓");
#endif

int main() { return static_cast<int>(text.size) == 0; }
