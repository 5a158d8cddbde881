// The floor of the start-up figure: a C++ program that only writes one
// line, through std::cout, with the shared C++ run-time library.
#include <iostream>

int main() {
    std::cout << "Hello!\n";
    return 0;
}
