// guestbook: a register of the tourists staying in a hotel, kept in memory
// for one run. A group of up to 50 tourists is entered from the keyboard,
// then listed, searched and filtered by what they paid. Everything the entry,
// the list and the 500-leva report show is also copied into "text.txt"; the
// file is a written record only and is never read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <iostream>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/cp1251.hpp"
#include "console/number.hpp"
#include "platform/command_line.hpp"
#include "platform/failure.hpp"
#include "platform/input.hpp"
#include "platform/replace.hpp"
#include "platform/wait.hpp"

// What --help says (platform/command_line.hpp).
constexpr std::string_view help_text =
    "A register of the tourists staying in a hotel, in Bulgarian: enter a group,\n"
    "list and search it, show who paid 500 leva or more.\n"
    "Files: text.txt (written: a copy of the entry, the list and the report).\n"
    "To end: choice 4 at the menu, then a key at the pause; or {end of input}.\n";

using console::cp1251;

// One tourist. The text fields hold one word each, as typed (Windows-1251).
struct turist {
    char name[10];
    char fname[10];
    char dur[10];
    std::int32_t nosht;
    std::int32_t cena;
    double sum;
};

// The register: grupa[0] to grupa[br - 1] hold the current group, pf[i]
// points at grupa[i], in entry order. br is 0 until a group is entered.
turist grupa[50];
turist* pf[50];
std::int32_t br = 0;

namespace {

const char* const report_file = "text.txt";
// Said when "text.txt" fails, and left on the screen this long.
constexpr auto report_error = cp1251("\t Грешка!\n");
constexpr int report_error_ms = 2000;

// The closing text, the credits line and the pause: the normal end.
void closing() {
    std::cout << cp1251("\n \t Край на програмата. \n");
    std::cout << cp1251("\t Автор: проект Fileworks") << std::endl;
    std::cout << cp1251("\n \t");
    console::command("pause");
}

// End of input at any prompt ends the run the normal way. A group that was
// being entered is dropped: its tourist lines are written only once the
// whole group is in.
[[noreturn]] void closing_road() {
    closing();
    std::exit(0);
}

// The answer of the list, the search and the report while nothing is entered.
void nodata() {
    std::cout << cp1251("\n\t Няма въведени данни за туристи!") << std::endl << std::endl;
    platform::wait_ms(2000);
}

// Writes `text` into "text.txt": appended, or for a new entry (`mode`
// std::ios::trunc) as the file's whole new content, which replaces it. Each
// piece lands whole or not at all, whatever stops the program
// (platform/replace.hpp). When the file cannot be opened or written, the
// register cannot be kept in step with its written record, so the program
// stops.
void to_report(std::string_view text, std::ios::openmode mode = std::ios::app) {
    // Signals are held for the write only: the wait after a failure is open
    // to Ctrl-C again.
    const bool written = mode & std::ios::trunc ? platform::replace_file(report_file, text, platform::StoreMode::text)
                                                : platform::append_whole(report_file, text, platform::StoreMode::text);
    if (!written) platform::fail(report_error, report_error_ms);
}

// The part of the tourist line both of its forms share: the tourist, the
// nights and the price.
std::string stay_text(const turist* p) {
    std::string line = " ";
    line += p->name;
    line += " ";
    line += p->fname;
    line += ", ";
    line += p->dur;
    line += ", ";
    line += std::to_string(p->nosht);
    line += cp1251(" нощувки по ");
    line += " ";
    line += std::to_string(p->cena);
    return line;
}

// Each tourist line goes to the console, with one more blank before its end,
// and then to "text.txt".
void show_and_report(const std::string& line) {
    std::cout << line << " " << std::endl;
    to_report(line + '\n');
}

// Reads one tourist. Each of the five prompts takes the first word or number
// of a fresh line: the rest of the typed line is dropped.
turist inputone() {
    turist a{};

    std::cout << cp1251("\t Име: ");
    platform::read_word(a.name);
    platform::discard_line();

    std::cout << cp1251("\t Фамилия: ");
    platform::read_word(a.fname);
    platform::discard_line();

    std::cout << cp1251("\t Държава: ");
    platform::read_word(a.dur);
    platform::discard_line();

    a.nosht = platform::read_number<std::int32_t>(cp1251("\t Брой нощувки: "));
    platform::discard_line();

    a.cena = platform::read_number<std::int32_t>(cp1251("\t Цена на нощувка: "));
    platform::discard_line();

    // Formed in 64 bits: nights times price can pass the 32-bit range.
    a.sum = static_cast<double>(static_cast<std::int64_t>(a.nosht) * a.cena);
    return a;
}

// The tourist line: on the console and appended to "text.txt".
void output(turist* p) { show_and_report(stay_text(p) + std::string(cp1251(" лева."))); }

// Enters a new group in place of the old one; n is br itself.
void input(std::int32_t& n) {
    to_report(cp1251("Въведени туристи.\n"), std::ios::trunc);

    do {
        n = platform::read_number<std::int32_t>(cp1251("\n \t Въведете брой туристи: "));
    } while (n < 1 || n > 50);
    br = n;

    for (std::int32_t i = 0; i < n; ++i) {
        std::cout << cp1251("\n \t Турист ") << "[" << i + 1 << "]" << std::endl;
        grupa[i] = inputone();
        pf[i] = &grupa[i];
    }

    std::cout << '\n' << cp1251("\n\t Въведени туристи.") << '\n' << '\n';
    for (std::int32_t i = 0; i < n; ++i) {
        std::cout << "\t [" << i + 1 << "] ";
        output(pf[i]);
    }
}

// Lists the first n tourists and appends the list section; answer 1 at its
// prompt runs a new entry.
void list(std::int32_t n) {
    if (br == 0) {
        nodata();
        return;
    }

    std::cout << cp1251("\n\t Списък на туристи.") << '\n' << '\n';

    to_report(cp1251("Списък на туристи.\n"));

    for (std::int32_t i = 0; i < n; ++i) {
        std::cout << "\t [" << i + 1 << "] ";
        output(pf[i]);
    }

    std::cout << cp1251("\n \t За нова справка въведете 1.")
              << cp1251("\n \t За да продължите с търсене на турист, въведете 2.");
    const std::int32_t izbor = platform::read_number<std::int32_t>(cp1251("\n \t Избор: "));
    if (izbor == 1) input(br);
}

// Shows every tourist among the first n whose first name, family name and
// country all equal the words typed, byte for byte. The menu hands over
// pf[0]; the walk goes through pf, in register order.
void search([[maybe_unused]] turist* p, std::int32_t n) {
    std::int32_t buff = 0;
    if (br == 0) {
        nodata();
        return;
    }

    std::cout << cp1251("\n \t Търсене на турист.") << std::endl;

    char ime[10];
    char fime[10];
    char durj[10];
    std::cout << cp1251("\n \t Въведете име: ");
    platform::read_word(ime);
    std::cout << cp1251("\n \t Въведете фамилия: ");
    platform::read_word(fime);
    std::cout << cp1251("\n \t Въведете държава: ");
    platform::read_word(durj);

    for (std::int32_t i = 0; i < n; ++i) {
        if (std::strcmp(ime, pf[i]->name) == 0 && std::strcmp(fime, pf[i]->fname) == 0 &&
            std::strcmp(durj, pf[i]->dur) == 0) {
            std::cout << cp1251("\n \t Намерен е турист: ") << pf[i]->name << " " << pf[i]->fname << cp1251(" от ")
                      << pf[i]->dur << cp1251("\n \t Престой: ") << pf[i]->nosht << cp1251(" дена, заплатил общо ")
                      << console::double_text(pf[i]->sum) << cp1251(" лева.") << std::endl;
            ++buff;
        }
    }
    if (buff == 0) std::cout << cp1251("\n \t Не е намерен такъв турист.");
}

// The tourist line with total: on the console and appended to "text.txt".
void outputTwo(turist* p) {
    show_and_report(stay_text(p) + std::string(cp1251(" лева, общо: ")) + " " + console::double_text(p->sum) +
                    std::string(cp1251(" лева.")));
}

// The tourists among the first n who paid 500 leva or more; their lines go
// to "text.txt" before the heading of this report.
void cena(std::int32_t n) {
    std::int32_t buff = 0;
    if (br == 0) {
        nodata();
        return;
    }

    std::cout << cp1251("\n \t Туристи заплатили сума над 500 лева. \n");
    for (std::int32_t i = 0; i < n; ++i) {
        if (pf[i]->sum >= 500.0) {
            std::cout << "\t [" << i + 1 << "] ";
            ++buff;
            outputTwo(pf[i]);
        }
    }
    if (buff == 0) std::cout << cp1251("\n \t Не са намерени такива туристи.");

    std::string section(cp1251("Туристи заплатили сума над 500 лева.\n"));
    // No line end: whatever is appended next continues this line.
    if (buff == 0) section += cp1251(" Не са намерени такива туристи.");
    to_report(section);
}

}  // namespace

int main(int argc, char** argv) {
    platform::command_line(argc, argv, "guestbook", help_text);
    platform::at_end_of_input(closing_road);

    console::command("chcp 1251");
    console::command("color 0E");
    console::command("cls");

    std::cout << cp1251("\n Програма за моделиране на виртуална информация с данни за туристи в хотел. ") << std::endl;

    std::int32_t ch = 0;
    do {
        std::cout << cp1251("\n \n \t *********************************************") << cp1251("\n \t \t         МЕНЮ")
                  << cp1251("\n \t 1. Въвеждане на туристи.")
                  << cp1251("\n \t 2. Извеждане на туристи и търсене на турист.")
                  << cp1251("\n \t 3. Туристи заплатили сума над 500 лева.") << cp1251("\n \t 4. Изход.")
                  << cp1251("\n \n \t *********************************************");
        do {
            ch = platform::read_number<std::int32_t>(cp1251("\n \t Избор: "));
        } while (ch < 1 || ch > 4);

        switch (ch) {
            case 1: input(br); break;
            case 2:
                list(br);
                // br afresh: the list may have run a new entry.
                search(pf[0], br);
                break;
            case 3: cena(br); break;
            default: break;
        }
    } while (ch != 4);

    closing();
    return 0;
}
