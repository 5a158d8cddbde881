#include "stress/stress.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <sys/types.h>

namespace stress {
namespace fs = std::filesystem;

namespace {

// A program that ends before it has read all its input closes the pipe the
// test writes to: that must be a failed write here, not a signal that ends
// the test itself.
[[maybe_unused]] const bool sigpipe_ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

std::optional<long long> env_number(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (*end != '\0') return std::nullopt;
    return v;
}

const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Cyrillic letters as the console sends them (UTF-8) and as the Bulgarian
// programs' files hold them (Windows-1251).
const std::vector<std::string> cyrillic_utf8 = {"А", "Б", "В", "Г", "Д", "Е", "Ж", "И", "К", "Л", "М", "Н",
                                                "а", "б", "в", "г", "д", "е", "ж", "и", "я", "ю", "ъ", "ь"};

std::string cp1251_word(Rng& rng, std::size_t max_length) {
    std::string w;
    const auto n = static_cast<std::size_t>(rng.between(1, static_cast<std::int64_t>(max_length)));
    for (std::size_t i = 0; i < n; ++i)
        w += rng.chance(0.5) ? static_cast<char>(0xC0 + rng.below(64)) : letters[rng.below(letters.size())];
    return w;
}

std::string int_text(std::int64_t v) { return std::to_string(v); }

using harness::le32;

std::int32_t any_int32(Rng& rng) {
    static const std::vector<std::int32_t> edges = {0, 1, -1, 29, 30, 2147483647, -2147483647 - 1};
    if (rng.chance(0.3)) return rng.pick(edges);
    return static_cast<std::int32_t>(rng.between(-100, 3000));
}

// A text field of a record as a program writes it: the text, then zeros.
void put_field(std::string& record, std::size_t offset, std::size_t size, const std::string& text) {
    const std::size_t n = std::min(text.size(), size - 1);
    record.replace(offset, n, text.substr(0, n));
}

// Records as the programs write them, with now and then a foreign one whose
// fields hold no NUL at all.
std::string records(Rng& rng, const RecordFormat& format, std::size_t count) {
    std::string out;
    for (std::size_t k = 0; k < count; ++k) {
        std::string r(format.size, '\0');
        const bool foreign = rng.chance(0.15);
        for (const auto& f : format.fields) {
            if (foreign) {
                for (std::size_t i = 0; i < f.size; ++i) r[f.offset + i] = static_cast<char>(rng.between(1, 255));
            } else {
                std::string text =
                    f.word ? plausible_word(rng, 12) : plausible_word(rng, 8) + " " + plausible_word(rng, 8);
                put_field(r, f.offset, f.size, text);
            }
        }
        if (foreign)
            for (std::size_t z : format.zero_bytes) r[z] = static_cast<char>(rng.between(1, 255));
        // The integers follow the last field or gap.
        if (format.size == 24) r.replace(20, 4, le32(any_int32(rng)));
        if (format.size == 580) {
            r.replace(572, 4, le32(any_int32(rng)));
            r.replace(576, 4, le32(any_int32(rng)));
        }
        out += r;
    }
    return out;
}

std::string text_lines(Rng& rng, std::size_t max_lines, const std::function<std::string(Rng&)>& line) {
    std::string out;
    const auto n = rng.below(max_lines + 1);
    for (std::size_t i = 0; i < n; ++i) {
        out += line(rng);
        out += rng.chance(0.8) ? "\n" : rng.chance(0.5) ? "\r\n" : " ";
    }
    if (rng.chance(0.2) && !out.empty()) out.pop_back();  // no line end after the last line
    return out;
}

// Now and then a hostile piece in place of a sensible one, in files too.
std::string now_and_then(Rng& rng, const std::string& sensible) {
    if (!rng.chance(0.1)) return sensible;
    return rng.chance(0.5) ? hostile::number(rng) : hostile::any(rng);
}

std::string name_year_lines(Rng& rng) {
    return text_lines(rng, 25, [](Rng& r) {
        return now_and_then(r, cp1251_word(r, 16)) + (r.chance(0.5) ? " " : "\t") +
               now_and_then(r, int_text(r.between(1900, 2030)));
    });
}

std::string client_lines(Rng& rng) {
    return text_lines(rng, 25, [](Rng& r) {
        std::ostringstream balance;
        balance << static_cast<double>(r.between(-100000, 100000)) / 100.0;
        static const std::vector<std::string> odd = {"1e400", "-1e400", "1e-400", "nan", "inf", "-0",
                                                     "0x10",  "1e",     ".",      "5.",  ".5",  "+.5e+3"};
        const std::string b = r.chance(0.15) ? r.pick(odd) : balance.str();
        return now_and_then(r, int_text(r.between(-1000, 100000))) + " " + now_and_then(r, plausible_word(r, 35)) +
               " " + now_and_then(r, b);
    });
}

std::string display_lines(Rng& rng) {
    return text_lines(rng, 30, [](Rng& r) {
        if (r.chance(0.05)) return hostile::long_line(r);
        if (r.chance(0.1)) return hostile::high(r);
        std::string line;
        const auto words = r.below(6);
        for (std::size_t i = 0; i < words; ++i) line += (i ? " " : "") + plausible_word(r, 10);
        return line;
    });
}

std::string any_text(Rng& rng) {
    return text_lines(rng, 10, [](Rng& r) { return r.chance(0.2) ? hostile::any(r) : plausible_word(r, 20); });
}

// A short valid WAV sound: 16-bit mono PCM.
std::string wav(Rng& rng) {
    const std::size_t samples = rng.between(0, 2000);
    std::string data(samples * 2, '\0');
    for (auto& c : data) c = rng.byte();
    auto u32 = [](std::uint32_t v) { return le32(static_cast<std::int32_t>(v)); };
    auto u16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    return "RIFF" + u32(static_cast<std::uint32_t>(36 + data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
           u32(8000) + u32(16000) + u16(2) + u16(16) + "data" + u32(static_cast<std::uint32_t>(data.size())) + data;
}

const std::vector<std::string> person_pool = {"ann", "bob", "Иван", "x", "ann"};
const std::vector<std::string> tourist_pool = {"Иван", "Петров", "България", "Мария", "a"};
const std::vector<std::string> pilot_pool = {"Bo", "Ann", "Cy", "Bo"};

std::string staff_session(Rng& rng) {
    Typing t(rng, 0.2);
    const auto actions = rng.between(1, 12);
    for (std::int64_t a = 0; a < actions; ++a) {
        const auto r = rng.below(100);
        if (r < 30) {
            t.choice({1});
            t.word(person_pool);
            t.number(-5, 120);
        } else if (r < 45) {
            t.choice({2});
        } else if (r < 60) {
            t.choice({3});
            t.number(-1, 30);
        } else if (r < 70) {
            t.choice({4});
        } else if (r < 85) {
            t.choice({5});
            t.word(person_pool);
            for (auto k = rng.below(3); k > 0; --k) {
                t.word(person_pool);
                t.number(-5, 120);
            }
        } else if (r < 95) {
            t.junk();
        } else {
            t.choice({0, 7, -1, 99});
        }
    }
    return t.finish("6");
}

void tourist(Typing& t) {
    t.word(tourist_pool);
    t.word(tourist_pool);
    t.word(tourist_pool);
    t.number(-3, 40);
    t.number(-10, 900);
}

void group(Typing& t) {
    const std::int64_t n = t.rng().chance(0.05) ? 50 : t.rng().between(1, 3);
    t.number(n, n);
    for (std::int64_t i = 0; i < n; ++i) tourist(t);
}

std::string guest_session(Rng& rng) {
    Typing t(rng, 0.15);
    const auto actions = rng.between(1, 6);
    for (std::int64_t a = 0; a < actions; ++a) {
        const auto r = rng.below(100);
        if (r < 35) {
            t.choice({1});
            group(t);
        } else if (r < 60) {
            t.choice({2});
            if (rng.chance(0.3)) {
                t.choice({1});
                group(t);
            } else {
                t.choice({2, 0, 7});
            }
            t.word(tourist_pool);
            t.word(tourist_pool);
            t.word(tourist_pool);
        } else if (r < 80) {
            t.choice({3});
        } else if (r < 90) {
            t.junk();
        } else {
            t.choice({0, 5, -1});
        }
    }
    return t.finish("4");
}

void flight(Typing& t) {
    t.word();
    if (t.rng().chance(0.3)) {
        t.exact(" ");  // the pilot typed on the day's line
        t.line();
    } else {
        t.line();
    }
    t.word();
    t.word();
    t.word();
    t.number(-100, 1000);
    t.number(-100, 1000);
}

std::string flight_session(Rng& rng) {
    Typing t(rng, 0.15);
    const auto actions = rng.between(1, 8);
    for (std::int64_t a = 0; a < actions; ++a) {
        const auto r = rng.below(100);
        if (r < 35) {
            t.choice({1});
            const std::int64_t n = rng.chance(0.05) ? 30 : rng.between(1, 3);
            t.number(n, n);
            for (std::int64_t i = 0; i < n; ++i) flight(t);
        } else if (r < 60) {
            t.choice({2});
        } else if (r < 80) {
            t.choice({3});
            t.word(pilot_pool);
        } else if (r < 90) {
            t.junk();
        } else {
            t.choice({0, 5, -1});
        }
    }
    return t.finish("4");
}

std::string tune_session(Rng& rng) {
    Typing t(rng, 0.25);
    for (auto k = rng.between(1, 6); k > 0; --k) t.choice({1, 2, 0, 4, -1});
    return t.finish("3");
}

std::string jot_session(Rng& rng) {
    Typing t(rng, 0.2);
    for (auto k = rng.between(0, 5); k > 0; --k) t.line();
    if (rng.chance(0.8)) t.exact(rng.chance(0.5) ? "$\n" : "$ and more\n");
    t.line();
    t.line();
    return t.finish("");
}

std::string patch_session(Rng& rng) {
    Typing t(rng, 0.2);
    t.line();
    t.number(-2, 55);
    t.word();
    return t.finish("");
}

std::string no_session(Rng& rng) { return rng.chance(0.5) ? std::string() : hostile::any(rng); }

FileSpec records_file(const std::string& name, const RecordFormat& format) {
    return {name, Role::records, &format, [&format](Rng& rng) { return records(rng, format, rng.below(12)); }, {}};
}

FileSpec written_file(const std::string& name, std::optional<std::string> after_success = {}) {
    return {name, Role::written, nullptr, any_text, std::move(after_success)};
}

FileSpec read_file(const std::string& name, std::function<std::string(Rng&)> good) {
    return {name, Role::read, nullptr, std::move(good), {}};
}

std::vector<Program> make_programs() {
    const std::string staff_script = "1\nann\n25\n1\nbob\n31\n2\n3\n2\n4\n5\nann\nama\n40\n6\n";
    std::vector<Program> all;
    all.push_back({"guestbook",
                   true,
                   false,
                   {written_file("text.txt")},
                   guest_session,
                   "1\n2\nИван\nПетров\nБългария\n3\n50\nМария Иванова\nИванова\nГърция\n10\n60\n"
                   "2\n2\nИван\nПетров\nБългария\n3\n4\n"});
    all.push_back({"staffbook", false, true, {records_file("test13.dat", person_format)}, staff_session, staff_script});
    all.push_back({"staffbook2", false, true, {records_file("tes13.dat", person_format)}, staff_session, staff_script});
    all.push_back({"flightdesk",
                   false,
                   false,
                   {records_file("poleti.txt", airport_format)},
                   flight_session,
                   "1\n2\nMon\nAnn Lee\nFB101\n12\nmany\n350\n-20\nTue Bo\nLZ-7\n0\n140\n0\n99\n2\n3\nBo\n4\n"});
    all.push_back({"tunemenu",
                   false,
                   false,
                   {read_file("Menu.txt", display_lines), read_file("Simpson.txt", display_lines),
                    read_file("Vurko.txt", display_lines), read_file("Simpsons.wav", wav), read_file("Vurko.wav", wav)},
                   tune_session,
                   "0\n1\n2\n7\n3\n"});
    all.push_back({"hellohex", false, false, {written_file("test1.txt", "Hello!\n100 64\n")}, no_session, "x\n"});
    all.push_back({"linejot", true, false, {written_file("symbol.txt")}, jot_session, "one\ntwo\n$\nx\ny\n"});
    all.push_back({"charpatch", false, false, {written_file("replace.txt")}, patch_session, "abcde\n2\nX\n"});
    all.push_back({"tokensplit",
                   false,
                   false,
                   {written_file("test2.txt", "123this is a test23Hello there!99sdf\n")},
                   no_session,
                   "x\n"});
    all.push_back({"balancelist", false, false, {read_file("clients.dat", client_lines)}, no_session, "x\n"});
    all.push_back({"agecount", true, false, {read_file("names.txt", name_year_lines)}, no_session, "x\n"});
    all.push_back({"agelist", true, false, {read_file("names1.txt", name_year_lines)}, no_session, "x\n"});
    all.push_back({"rawdoubles",
                   false,
                   false,
                   {written_file("test2A.txt", std::string("\x9A\x99\x99\x99\x99\x99\xF1\x3F"
                                                           "\x9A\x99\x99\x99\x99\x99\x01\x40"
                                                           "\x66\x66\x66\x66\x66\x66\x0A\x40"
                                                           "\x9A\x99\x99\x99\x99\x99\x11\x40",
                                                           32))},
                   no_session,
                   "x\n"});
    return all;
}

}  // namespace

std::uint64_t seed() { return static_cast<std::uint64_t>(env_number("FILEWORKS_STRESS_SEED").value_or(20260101)); }

int runs(int normal) {
    const auto n = env_number("FILEWORKS_STRESS_RUNS");
    return n && *n > 0 ? static_cast<int>(*n) : normal;
}

std::optional<long> only_case() {
    const auto n = env_number("FILEWORKS_STRESS_CASE");
    if (!n) return std::nullopt;
    return static_cast<long>(*n);
}

std::size_t huge_size() {
    const auto n = env_number("FILEWORKS_STRESS_HUGE");
    return n && *n > 0 ? static_cast<std::size_t>(*n) : std::size_t{1} << 20;
}

namespace hostile {

std::string bytes(Rng& rng, std::size_t max) {
    std::string out(static_cast<std::size_t>(rng.between(1, static_cast<std::int64_t>(max))), '\0');
    for (auto& c : out) c = rng.byte();
    return out;
}

std::string long_word(Rng& rng) {
    std::string out(static_cast<std::size_t>(rng.between(10000, 20000)), 'w');
    for (auto& c : out)
        c = rng.chance(0.8) ? letters[rng.below(letters.size())] : static_cast<char>(0x80 + rng.below(128));
    return out;
}

std::string long_line(Rng& rng) {
    std::string out = long_word(rng);
    for (std::size_t i = 0; i < out.size(); i += static_cast<std::size_t>(rng.between(1, 12))) out[i] = ' ';
    return out;
}

std::string number(Rng& rng) {
    static const std::vector<std::string> limits = {"2147483647",
                                                    "2147483648",
                                                    "-2147483648",
                                                    "-2147483649",
                                                    "4294967295",
                                                    "4294967296",
                                                    "9223372036854775807",
                                                    "9223372036854775808",
                                                    "-9223372036854775808",
                                                    "-9223372036854775809",
                                                    "18446744073709551615",
                                                    "18446744073709551616",
                                                    "99999999999999999999999999999",
                                                    "-0",
                                                    "+0",
                                                    "+5",
                                                    "--5",
                                                    "+-5",
                                                    "-",
                                                    "+",
                                                    "5abc",
                                                    "12 34",
                                                    "0x1F",
                                                    "1e5",
                                                    "3.5",
                                                    "007",
                                                    "  42",
                                                    "\t-3",
                                                    "1,000",
                                                    "\xD9\xA3",
                                                    "\xEF\xBC\x95",
                                                    "NaN",
                                                    "inf",
                                                    "-2147483648abc",
                                                    std::string("21\0"
                                                                "47",
                                                                5),
                                                    "2147483647\xFF",
                                                    "1\r",
                                                    "\v8\f"};
    std::string n = rng.pick(limits);
    if (rng.chance(0.05)) n = std::string(static_cast<std::size_t>(rng.between(10000, 12000)), '0') + "1";
    if (rng.chance(0.05)) n = "1" + std::string(static_cast<std::size_t>(rng.between(10000, 12000)), '0');
    if (rng.chance(0.2)) n += rng.pick(std::vector<std::string>{"x", "abc", " 5", "\xC0\xC1", std::string(1, '\0')});
    return n;
}

std::string high(Rng& rng) {
    std::string out;
    const auto n = rng.between(1, 40);
    for (std::int64_t i = 0; i < n; ++i) {
        const auto r = rng.below(4);
        out += r == 0 ? '\0' : r == 1 ? letters[rng.below(letters.size())] : static_cast<char>(0x80 + rng.below(128));
    }
    return out;
}

std::string any(Rng& rng) {
    switch (rng.below(9)) {
        case 0: return bytes(rng, 64);
        case 1: return long_word(rng);
        case 2: return long_line(rng);
        case 3:
        case 4: return number(rng);
        case 5: return high(rng);
        case 6: return "";
        case 7: return "\t\v\f ";
        default: return std::string(1, '\0');
    }
}

std::string line_end(Rng& rng) {
    static const std::vector<std::string> ends = {"\n", "\n", "\n", "\r\n", "\r\n", "\r", " ", "\t", ""};
    return rng.pick(ends);
}

}  // namespace hostile

std::string plausible_word(Rng& rng, std::size_t max_length) {
    std::string w;
    const auto n = rng.between(1, static_cast<std::int64_t>(max_length));
    for (std::int64_t i = 0; i < n; ++i) {
        if (rng.chance(0.2))
            w += rng.pick(cyrillic_utf8);
        else if (rng.chance(0.1))
            w += static_cast<char>('0' + rng.below(10));
        else
            w += letters[rng.below(letters.size())];
    }
    return w;
}

void Typing::choice(const std::vector<int>& valid) {
    if (hostile_now())
        text_ += rng_.chance(0.5) ? hostile::number(rng_) : hostile::any(rng_);
    else
        text_ += std::to_string(rng_.pick(valid));
    end();
}

void Typing::number(std::int64_t lo, std::int64_t hi) {
    if (hostile_now())
        text_ += rng_.chance(0.7) ? hostile::number(rng_) : hostile::any(rng_);
    else
        text_ += std::to_string(rng_.between(lo, hi));
    end();
}

void Typing::word(const std::vector<std::string>& pool) {
    if (hostile_now())
        text_ += hostile::any(rng_);
    else if (!pool.empty() && rng_.chance(0.6))
        text_ += rng_.pick(pool);
    else
        text_ += plausible_word(rng_, 14);
    if (rng_.chance(0.1)) text_ += " " + plausible_word(rng_, 6);  // a second word on the same line
    end();
}

void Typing::line() {
    if (hostile_now()) {
        text_ += rng_.chance(0.5) ? hostile::long_line(rng_) : hostile::any(rng_);
    } else {
        const auto words = rng_.between(0, 4);
        for (std::int64_t i = 0; i < words; ++i) text_ += (i ? " " : "") + plausible_word(rng_, 10);
    }
    end();
}

std::string Typing::finish(std::string_view closing) {
    const auto r = rng_.below(4);
    if (r < 2) {
        text_ += closing;
        text_ += '\n';
    } else if (r == 3 && !text_.empty()) {
        text_.resize(rng_.below(text_.size()));
    }
    return text_;
}

const RecordFormat person_format{24, {{0, 20, true}}, {}};
const RecordFormat airport_format{
    580, {{0, 10, true}, {10, 30, true}, {40, 30, false}, {70, 250, true}, {320, 250, true}}, {570, 571}};

std::string malformed(const RecordFormat& format, std::string_view record) {
    if (record.size() != format.size) return "a record of " + std::to_string(record.size()) + " bytes";
    for (const auto& f : format.fields) {
        const std::string_view field = record.substr(f.offset, f.size);
        const auto nul = field.find('\0');
        const std::string where = "the field at byte " + std::to_string(f.offset);
        // What follows the NUL has no meaning (a typed NUL leaves the rest of
        // its word there); only the text up to it is read.
        if (nul == std::string_view::npos) return where + " holds no NUL";
        const std::string_view text = field.substr(0, nul);
        if (f.word && text.find_first_of(" \t\n\v\f\r") != std::string_view::npos)
            return where + " holds white space, though it is read as one word";
        if (!f.word && text.find('\n') != std::string_view::npos) return where + " holds a line feed";
    }
    for (std::size_t z : format.zero_bytes)
        if (record[z] != '\0') return "byte " + std::to_string(z) + " is not zero";
    return {};
}

namespace {

std::vector<Program>& table() {
    static std::vector<Program> all = make_programs();
    return all;
}

std::set<std::string> built_set() {
    std::set<std::string> out;
    std::string list = FILEWORKS_STRESS_PROGRAMS;
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto end = list.find(',', start);
        const std::string name = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!name.empty()) out.insert(name);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

const std::vector<Program>& programs() { return table(); }

std::vector<std::string> built_program_names() {
    std::vector<std::string> out;
    for (const auto& p : table())
        if (built(p.name)) out.push_back(p.name);
    return out;
}

std::vector<std::string> built_among(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& name : names)
        if (built(name)) out.push_back(name);
    return out;
}

std::string program_test_name(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

bool built(std::string_view name) {
    static const std::set<std::string> names = built_set();
    return names.count(std::string(name)) > 0;
}

const Program& program(std::string_view name) {
    for (const auto& p : table())
        if (p.name == name) return p;
    std::abort();
}

Snapshot snapshot(const harness::Dir& dir, const std::string& name) {
    Snapshot s;
    struct stat st {};
    const auto path = dir / name;
    if (::lstat(path.c_str(), &st) != 0) return s;
    if (S_ISREG(st.st_mode)) {
        s.kind = Snapshot::regular;
        s.bytes = dir.read(name).value_or("");
    } else if (S_ISDIR(st.st_mode)) {
        s.kind = Snapshot::directory;
        std::vector<std::string> entries;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(path, ec)) entries.push_back(e.path().filename().string());
        std::sort(entries.begin(), entries.end());
        for (const auto& e : entries) s.bytes += e + "\n";
    } else if (S_ISFIFO(st.st_mode)) {
        s.kind = Snapshot::fifo;
    } else if (S_ISLNK(st.st_mode)) {
        s.kind = Snapshot::other;
        std::error_code ec;
        s.bytes = fs::read_symlink(path, ec).string();
    } else {
        s.kind = Snapshot::other;
    }
    return s;
}

namespace {

std::string check_records(const RecordFormat& format, bool in_place, const Snapshot& before, const Snapshot& after) {
    if (after.kind == Snapshot::missing)
        return before.kind == Snapshot::missing ? std::string() : std::string("the file was removed");
    if (after.kind != Snapshot::regular) return "no regular file any more";
    const std::string& b = before.bytes;
    const std::string& a = after.bytes;
    const std::size_t size = format.size;
    const std::size_t whole = b.size() - b.size() % size;
    if (a.size() < whole)
        return "the file shrank from " + std::to_string(b.size()) + " to " + std::to_string(a.size()) +
               " bytes: stored records were lost";
    for (std::size_t at = 0; at < whole; at += size) {
        const std::string_view old_record = std::string_view(b).substr(at, size);
        const std::string_view new_record = std::string_view(a).substr(at, size);
        if (old_record == new_record) continue;
        const std::string record = "record " + std::to_string(at / size + 1);
        if (!in_place) return record + " was changed, though records are only appended";
        if (auto why = malformed(format, new_record); !why.empty()) return record + " was rewritten badly: " + why;
    }
    const std::string_view tail = std::string_view(b).substr(whole);
    const std::string_view rest = std::string_view(a).substr(whole);
    if (rest == tail) return {};
    if (rest.size() % size != 0) {
        if (!tail.empty() && rest.substr(0, tail.size()) == tail && (rest.size() - tail.size()) % size == 0)
            return "records were appended after a partial record of " + std::to_string(tail.size()) +
                   " bytes, so each of them is read askew";
        return "the file ends in a partial record of " + std::to_string(rest.size() % size) + " bytes";
    }
    for (std::size_t at = 0; at < rest.size(); at += size)
        if (auto why = malformed(format, rest.substr(at, size)); !why.empty())
            return "appended record " + std::to_string((whole + at) / size + 1) + " is malformed: " + why;
    return {};
}

}  // namespace

std::string check_file(const Program& program, const FileSpec& file, const Snapshot& before, const Snapshot& after,
                       bool ended_normally) {
    const std::string name = "\"" + file.name + "\": ";
    if (before.kind == Snapshot::directory || before.kind == Snapshot::fifo || before.kind == Snapshot::other) {
        if (after != before) return name + "what stood under the name was changed (it is no regular file)";
        return {};
    }
    switch (file.role) {
        case Role::read:
            if (after != before) return name + "a file that is only read was changed";
            return {};
        case Role::written:
            if (file.after_success && ended_normally && after.bytes != *file.after_success)
                return name + "after a run that ended with status 0 it holds " + escaped(after.bytes, 80) +
                       " instead of " + escaped(*file.after_success, 80);
            return {};
        case Role::records:
            if (auto why = check_records(*file.format, program.changes_in_place, before, after); !why.empty())
                return name + why;
            return {};
    }
    return {};
}

std::string check_end(const harness::Outcome& o, bool must_succeed) {
    std::string why;
    if (o.timed_out)
        why = "did not end by itself within " + std::to_string(run_bound.count()) + " s";
    else if (o.signal)
        why = std::string("killed by signal ") + std::to_string(o.signal) + " (" + strsignal(o.signal) + ")";
    else if (o.status != 0 && o.status != 1)
        why = "exit status " + std::to_string(o.status);
    else if (must_succeed && o.status != 0)
        why = "exit status 1 where the run should end on the normal road";
    for (const std::string* text : {&o.err, &o.out}) {
        for (const char* mark : {"Sanitizer", "runtime error:", "terminate called", "Segmentation fault"}) {
            const auto at = text->find(mark);
            if (at == std::string::npos) continue;
            const auto from = text->rfind("==", at);
            const std::size_t start = from == std::string::npos || at - from > 200 ? at : from;
            why +=
                (why.empty() ? "" : "; ") + std::string("sanitizer or run-time report:\n") + text->substr(start, 1500);
            return why;
        }
    }
    return why;
}

const char* variant_name(Variant v) {
    switch (v) {
        case Variant::missing: return "missing";
        case Variant::good: return "plausible";
        case Variant::empty: return "empty";
        case Variant::truncated: return "truncated";
        case Variant::foreign: return "foreign (no NUL)";
        case Variant::huge: return "huge";
        case Variant::directory: return "a directory";
        case Variant::fifo: return "a FIFO";
        case Variant::device: return "a link to the device /dev/zero";
        case Variant::link_loop: return "a link to itself";
    }
    return "?";
}

void plant(const harness::Dir& dir, const FileSpec& file, Variant v, Rng& rng) {
    const auto path = dir / file.name;
    switch (v) {
        case Variant::missing: return;
        case Variant::good: dir.write(file.name, file.good(rng)); return;
        case Variant::empty: dir.write(file.name, ""); return;
        case Variant::truncated: {
            std::string s = file.good(rng);
            if (file.format && s.size() < file.format->size) s += records(rng, *file.format, 2);
            if (s.empty()) s = hostile::any(rng);
            s.resize(rng.below(s.size()));
            if (file.format && s.size() % file.format->size == 0 && !s.empty()) s.pop_back();
            dir.write(file.name, s);
            return;
        }
        case Variant::foreign: {
            const std::size_t unit = file.format ? file.format->size : 97;
            std::string s(static_cast<std::size_t>(rng.between(1, static_cast<std::int64_t>(unit * 6 + 7))), 'x');
            for (auto& c : s) c = static_cast<char>(rng.between(1, 255));
            dir.write(file.name, s);
            return;
        }
        case Variant::huge: {
            std::string s;
            const std::size_t target = huge_size();
            if (file.format) {
                s = records(rng, *file.format, target / file.format->size);
                if (rng.chance(0.3))
                    s += std::string(
                        static_cast<std::size_t>(rng.between(1, static_cast<std::int64_t>(file.format->size - 1))),
                        'p');
            } else {
                std::string piece = file.good(rng) + hostile::long_line(rng) + "\n";
                while (s.size() < target) s += piece;
            }
            dir.write(file.name, s);
            return;
        }
        case Variant::directory:
            fs::create_directory(path);
            std::ofstream(path / "keep") << "kept";
            return;
        case Variant::fifo: ::mkfifo(path.c_str(), 0644); return;
        case Variant::device: fs::create_symlink("/dev/zero", path); return;
        case Variant::link_loop: fs::create_symlink(file.name, path); return;
    }
}

std::string person(const std::string& name, int age) {
    std::string r(name);
    r.resize(20, '\0');
    return r + harness::le32(static_cast<std::uint32_t>(age));
}

std::string flight(const std::string& number, const std::string& pilot) {
    std::string r(580, '\0');
    r.replace(0, 3, "Mon");
    r.replace(10, number.size(), number);
    r.replace(40, pilot.size(), pilot);
    r.replace(70, 1, "1");
    r.replace(320, 1, "2");
    r.replace(572, 4, harness::le32(3));
    r.replace(576, 4, harness::le32(4));
    return r;
}

std::string flight(int k) { return flight("F" + std::to_string(k)); }

std::uint64_t name_seed(const std::string& name) {
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string escaped(std::string_view bytes, std::size_t limit) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    out += "\"";
    if (bytes.size() > limit) out += " ... (" + std::to_string(bytes.size()) + " bytes in all)";
    return out;
}

void keep(const std::string& label, std::string_view input) {
    const char* where = std::getenv("FILEWORKS_STRESS_KEEP");
    if (!where || !*where) return;
    std::error_code ec;
    fs::create_directories(where, ec);
    std::ofstream(fs::path(where) / (label + ".in"), std::ios::binary)
        .write(input.data(), static_cast<std::streamsize>(input.size()));
}

harness::Env environment(const Program& program, Rng& rng) {
    harness::Env env;
    if (!program.bulgarian || rng.chance(0.5)) return env;
    // The terminal's codeset is taken from the locale's name even when the
    // locale is not installed: odd names give odd codecs (or none).
    static const std::vector<std::string> locales = {"bg_BG.CP1251",
                                                     "bg_BG.CP1251",
                                                     "C",
                                                     "POSIX",
                                                     "",
                                                     "ru_RU.KOI8-R",
                                                     "en_US.ISO-8859-1",
                                                     "sr_RS.ISO-8859-5@latin",
                                                     "xx_XX.UTF-16",
                                                     "xx_XX.UTF-32",
                                                     "xx_XX.UCS-2",
                                                     "xx_XX.no-such-codeset",
                                                     "garbage",
                                                     "xx_XX.",
                                                     ".utf8"};
    env["LC_ALL"] = rng.pick(locales);
    return env;
}

}  // namespace stress
