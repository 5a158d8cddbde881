// Fuzz target: the record decoders. Whatever bytes a record file holds, a
// field's text stops at its NUL or at the end of the field, never past it,
// an integer reads back as it was put, and a field set from any text holds
// that text cut to fit, zeros after it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/record.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

}  // namespace

// The entry point libFuzzer calls; it has no header to declare it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t field_size = 1 + data[0] % 250;
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;

    // The field as it lies in a record: exactly its bytes, in memory of its
    // own so a read past it is caught.
    if (n >= field_size) {
        std::vector<char> field(bytes, bytes + field_size);
        const std::string_view text = platform::field_text(field.data(), field.size());
        const void* nul = std::memchr(field.data(), '\0', field.size());
        const std::size_t expected =
            nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field.data()) : field_size;
        if (text.data() != field.data() || text.size() != expected) fail("field text");
    }

    // Integers: every 4 bytes read back as written.
    for (std::size_t at = 0; at + 4 <= n; at += 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes + at);
        const std::int32_t v = platform::get_le32(p);
        unsigned char back[4];
        platform::put_le32(back, v);
        if (std::memcmp(back, p, 4) != 0) fail("le32 round trip");
        const std::uint32_t u =
            std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        if (static_cast<std::uint32_t>(v) != u) fail("le32 value");
    }

    // A field set from any text.
    std::vector<char> field(field_size, 'Z');
    const std::string_view text(bytes, n);
    platform::set_field(field.data(), field.size(), text);
    const std::size_t kept = n < field_size ? n : field_size - 1;
    if (std::memcmp(field.data(), text.data(), kept) != 0) fail("set_field text");
    for (std::size_t k = kept; k < field_size; ++k)
        if (field[k] != '\0') fail("set_field zeros");
    const std::string_view back = platform::field_text(field.data(), field.size());
    const std::string_view want = text.substr(0, kept);
    if (back != want.substr(0, want.find('\0'))) fail("set_field read back");
    return 0;
}
