// balancelist: prints the client accounts of "clients.dat" as a table of
// account number, name and balance.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>

#include "console/console.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"

void outputLine(std::int32_t account, const char* name, double balance);

int main() {
    std::ifstream inClientFile;
    platform::open_file(inClientFile, "clients.dat", std::ios::in);
    if (!inClientFile) {
        std::cerr << "File could not be opened" << std::endl;
        std::exit(1);
    }

    std::cout << std::left << std::setw(10) << "Account" << std::setw(13) << "Name" << "Balance" << std::endl
              << std::fixed << std::showpoint;

    std::int32_t account;
    char name[30];
    double balance;
    // A name longer than the field is cut to 29 characters and the rest of
    // the word dropped, so the balance after it is still read as the balance.
    // The first record that cannot be read whole ends the table.
    while (true) {
        inClientFile >> account;
        platform::get_word(inClientFile, name, sizeof name);
        inClientFile >> balance;
        if (!inClientFile) break;
        outputLine(account, name, balance);
    }

    std::cout << std::endl;
    console::command("pause");
    return 0;
}

void outputLine(std::int32_t account, const char* name, double balance) {
    std::cout << std::left << std::setw(10) << account << std::setw(13) << name << std::setw(7)
              << std::setprecision(2) << std::right << balance << std::endl;
}
