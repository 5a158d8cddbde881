// balancelist: prints the client accounts of "clients.dat" as a table of
// account number, name and balance.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string_view>

#include "console/console.hpp"
#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"
#include "platform/text_buffer.hpp"

void outputLine(std::int32_t account, const char* name, double balance);

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "balancelist");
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
    if (platform::read_failed(inClientFile, "clients.dat")) std::exit(1);

    std::cout << std::endl;
    console::command("pause");
    return 0;
}

// One row: the account left-adjusted in 10 columns, the name left-adjusted
// in 13, the balance right-adjusted in 7 in fixed point with two decimals (a
// value wider than its column is written whole), then the line end, flushed.
// The row is put together first and written at once: through the stream's
// own conversion the balance alone took half of the run. std::to_chars with
// a precision gives the same digits as the stream's fixed notation.
void outputLine(std::int32_t account, const char* name, double balance) {
    platform::TextBuffer<512> row(std::cout);
    char account_text[16];
    const char* account_end = std::to_chars(account_text, account_text + sizeof account_text, account).ptr;
    row.put_left(std::string_view(account_text, static_cast<std::size_t>(account_end - account_text)), 10);
    row.put_left(name, 13);
    // Room for the widest double in fixed notation: 309 digits, a sign, the
    // point and two decimals.
    char balance_text[320];
    const char* balance_end =
        std::to_chars(balance_text, balance_text + sizeof balance_text, balance, std::chars_format::fixed, 2).ptr;
    row.put_right(std::string_view(balance_text, static_cast<std::size_t>(balance_end - balance_text)), 7);
    row.put("\n");
    row.write_out();
    std::cout.flush();
}
