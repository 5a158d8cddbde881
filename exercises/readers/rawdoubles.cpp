// rawdoubles: writes four doubles as raw bytes into "test2A.txt", reads the
// bytes back and prints the numbers and how many bytes were read.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <string_view>

#include "console/console.hpp"
#include "console/number.hpp"
#include "platform/command_line.hpp"
#include "platform/failure.hpp"
#include "platform/files.hpp"
#include "platform/replace.hpp"

// What --help says (platform/command_line.hpp).
constexpr std::string_view help_text =
    "Writes four numbers as raw bytes to a file and reads them back.\n"
    "Files: test2A.txt (replaced whole, read).\n"
    "To end: a key at the pause; it asks for nothing before.\n";

static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559);

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "rawdoubles", help_text);
    // The file is replaced whole (platform/replace.hpp): a kill or a full
    // disk leaves the old one, and a write that failed is said.
    if (!platform::can_replace("test2A.txt")) platform::fail("Cannot open output file.\n");

    double nums[4] = {1.1, 2.2, 3.3, 4.4};
    std::cout << "\nWrite data to file test2A.txt ...\n";

    // The file holds each double as its IEEE 754 binary64 bits, least
    // significant byte first, whatever the host's own byte order is.
    unsigned char bytes[sizeof nums];
    for (std::size_t k = 0; k < 4; ++k) {
        const auto bits = std::bit_cast<std::uint64_t>(nums[k]);
        for (std::size_t b = 0; b < 8; ++b) bytes[k * 8 + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    if (!platform::replace_file("test2A.txt", {reinterpret_cast<const char*>(bytes), sizeof bytes},
                                platform::StoreMode::binary))
        platform::fail("Cannot write output file.\n");

    std::ifstream in;
    platform::open_file(in, "test2A.txt", std::ios::in | std::ios::binary);
    if (!in) platform::fail("Cannot open input file.\n");

    std::cout << "\nRead data from file test2A.txt: \n";
    // The read lands on the bytes just written: a short file replaces only
    // the bytes it holds, and the rest keep the values set above.
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    const std::streamsize got = in.gcount();
    platform::fail_on_read_error(in, "test2A.txt");
    for (std::size_t k = 0; k < 4; ++k) {
        std::uint64_t bits = 0;
        for (std::size_t b = 0; b < 8; ++b) bits |= std::uint64_t{bytes[k * 8 + b]} << (8 * b);
        nums[k] = std::bit_cast<double>(bits);
    }
    for (std::int32_t i = 0; i <= 3; ++i) std::cout << console::double_text(nums[i]) << ' ';
    std::cout << '\n';
    std::cout << got << " characters read\n";
    in.close();

    std::cout << std::endl;
    console::command("pause");
    return 0;
}
