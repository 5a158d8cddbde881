// Disk faults: a full file system, a read-only directory and read-only files,
// and a standard output that cannot be written. Every write that fails must
// be reported, nothing may be reported stored that is not, and what was
// stored before stays whole.
//
// Root passes over permission bits, so as root the read-only cases use a
// read-only mount (a small tmpfs remounted read-only, or a file bound onto
// itself read-only), which refuses writes with EROFS even to root. The full
// file system is a small tmpfs, so those runs need root; they are skipped
// otherwise, saying so.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "stress/spawn.hpp"
#include "stress/stress.hpp"

namespace {

using namespace stress;
namespace fs = std::filesystem;

// A small tmpfs mounted on a directory for as long as it lives.
class Tmpfs {
public:
    explicit Tmpfs(const fs::path& where, const char* size = "size=256k") : where_(where) {
        if (geteuid() != 0) {
            why_not_ = "not running as root, so no tmpfs can be mounted";
            return;
        }
        if (::mount("fileworks-stress", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size) != 0) {
            why_not_ = std::string("mounting a tmpfs was refused: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~Tmpfs() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }

    bool read_only() {
        return ::mount("fileworks-stress", where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       nullptr) == 0;
    }

    // Fills every free block but `room` bytes: a new block is refused from
    // then on, though a file whose last block has room may still grow into it.
    void fill(off_t room = 0) {
        const auto filler = where_ / "filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return;
        static const char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {
        }
        while (::write(fd, block, 1) > 0) {
        }
        if (room > 0) {
            const off_t size = ::lseek(fd, 0, SEEK_END);
            [[maybe_unused]] const int ignored = ::ftruncate(fd, size > room ? size - room : 0);
        }
        ::close(fd);
    }

private:
    fs::path where_;
    bool mounted_ = false;
    std::string why_not_;
};

// A file made read-only in a directory that stays writable: bound onto
// itself read-only as root, its mode 0444 otherwise.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const fs::path& file) : file_(file) {
        if (geteuid() != 0) {
            ok_ = ::chmod(file_.c_str(), 0444) == 0;
            return;
        }
        if (::mount(file_.c_str(), file_.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
        bound_ = true;
        ok_ = ::mount(nullptr, file_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFile() {
        if (bound_) ::umount2(file_.c_str(), MNT_DETACH);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    bool ok() const { return ok_; }

private:
    fs::path file_;
    bool bound_ = false;
    bool ok_ = false;
};

// A read-only directory as a non-root user sees it.
bool chmod_read_only(const fs::path& dir) { return ::chmod(dir.c_str(), 0555) == 0; }

std::string records_of(const RecordFormat& format, std::size_t count, char seed) {
    std::string out;
    for (std::size_t k = 0; k < count; ++k) {
        std::string r(format.size, '\0');
        for (const auto& f : format.fields) {
            r[f.offset] = static_cast<char>('a' + k % 26);
            r[f.offset + 1] = seed;
        }
        out += r;
    }
    return out;
}

// Files of this many records leave less than one record of room in their
// last block of 4096 bytes.
std::string staff_full_block() { return records_of(person_format, 170, 'p'); }  // 4080 bytes
std::string flight_full_block() { return records_of(airport_format, 7, 'f'); }  // 4060 bytes
std::string two_people() { return records_of(person_format, 2, 'b'); }
std::string two_flights() { return records_of(airport_format, 2, 'b'); }

struct FaultCase {
    std::string program;
    std::string typed;
    std::map<std::string, std::string> files;  // planted before the fault is made
    int status;                                // -1: 0 or 1
    std::vector<std::string> shown;            // must be on the console (UTF-8)
    std::string read_only_file;                // for the read-only file runs
};

const std::string guest_entry = "1\n1\nИван\nПетров\nБългария\n3\n50\n4\n";
const std::string one_flight = "1\n1\nMon\nAnn Lee\nFB101\n12\nmany\n350\n-20\n4\n";

std::string names() { return harness::cp1251("Иван 1990\nМария 1985\n"); }

// Writes refused by a full disk: each program says so, stores nothing, and
// the records stored before stay as they were.
std::vector<FaultCase> full_disk_cases() {
    return {
        {"staffbook", "1\nbob\n33\n2\n6\n", {}, 0, {"Error at"}, {}},
        {"staffbook",
         "1\nbob\n33\n2\n6\n",
         {{"test13.dat", staff_full_block()}},
         0,
         {"Error at writing the file!"},
         {}},
        {"staffbook2", "1\nbob\n33\n6\n", {{"tes13.dat", staff_full_block()}}, 0, {"Error at writing the file!"}, {}},
        {"flightdesk", one_flight, {}, 1, {"Error"}, {}},
        {"flightdesk", one_flight, {{"poleti.txt", flight_full_block()}}, 1, {"Error"}, {}},
        {"guestbook", guest_entry, {}, 1, {"Грешка!"}, {}},
        {"hellohex", "", {}, 1, {"Cannot"}, {}},
        {"linejot", "a\n$\nx\ny\n", {}, 1, {"Файлът не може"}, {}},
        {"charpatch", "abcde\n2\nX\n", {}, 1, {"Error"}, {}},
        {"tokensplit", "", {}, 1, {"Cannot"}, {}},
        {"rawdoubles", "", {}, 1, {"Cannot"}, {}},
        // Programs that only read do their work on a full disk.
        {"balancelist", "", {{"clients.dat", "305 Elena 78.5\n"}}, 0, {"Elena"}, {}},
        {"agecount", "", {{"names.txt", names()}}, 0, {"1990"}, {}},
        {"agelist", "", {{"names1.txt", names()}}, 0, {"28"}, {}},
        {"tunemenu", "2\n3\n", {{"Vurko.txt", "line one\n"}}, 0, {"line one"}, {}},
    };
}

// Writes refused by a read-only directory, or by a read-only file (the last
// field names it) in a writable one.
std::vector<FaultCase> read_only_cases() {
    const std::string staff_typed = "1\nbob\n33\n5\nab\nzed\n40\n2\n6\n";
    return {
        {"staffbook", "1\nbob\n33\n2\n6\n", {}, 0, {"Error at opening the file for write!"}, {}},
        {"staffbook",
         staff_typed,
         {{"test13.dat", two_people()}},
         0,
         {"Error at opening the file for write!", "Name: ab"},
         "test13.dat"},
        {"staffbook2",
         staff_typed,
         {{"tes13.dat", two_people()}},
         0,
         {"Error at opening the file for write!"},
         "tes13.dat"},
        {"flightdesk", one_flight, {}, 1, {"Error"}, {}},
        {"flightdesk", one_flight, {{"poleti.txt", two_flights()}}, 1, {"Error"}, "poleti.txt"},
        {"flightdesk", "2\n4\n", {{"poleti.txt", two_flights()}}, 0, {"Day: ab"}, "poleti.txt"},
        {"guestbook", guest_entry, {}, 1, {"Грешка!"}, {}},
        {"guestbook", guest_entry, {{"text.txt", "old\n"}}, 1, {"Грешка!"}, "text.txt"},
        {"hellohex", "", {}, 1, {"Cannot open output file."}, {}},
        {"hellohex", "", {{"test1.txt", "old\n"}}, 1, {"Cannot open output file."}, "test1.txt"},
        {"linejot", "a\n$\nx\ny\n", {}, 1, {"Файлът не може да се отвори"}, {}},
        {"linejot", "a\n$\nx\ny\n", {{"symbol.txt", "old\n"}}, 1, {"Файлът не може да се отвори"}, "symbol.txt"},
        {"charpatch", "abcde\n2\nX\n", {}, 1, {"Error"}, {}},
        {"charpatch", "abcde\n2\nX\n", {{"replace.txt", "old"}}, 1, {"Error"}, "replace.txt"},
        {"tokensplit", "", {}, 1, {"Cannot open output file."}, {}},
        {"tokensplit", "", {{"test2.txt", "old"}}, 1, {"Cannot open output file."}, "test2.txt"},
        {"rawdoubles", "", {}, 1, {"Cannot open output file."}, {}},
        {"rawdoubles", "", {{"test2A.txt", "old"}}, 1, {"Cannot open output file."}, "test2A.txt"},
        {"balancelist", "", {{"clients.dat", "305 Elena 78.5\n"}}, 0, {"Elena"}, "clients.dat"},
        {"agecount", "", {{"names.txt", names()}}, 0, {"1990"}, "names.txt"},
        {"agelist", "", {{"names1.txt", names()}}, 0, {"28"}, "names1.txt"},
        // "Simpson.txt" is opened for reading and writing: read-only, it is
        // not shown. "Vurko.txt" is only read.
        {"tunemenu",
         "1\n2\n3\n",
         {{"Simpson.txt", "simpson\n"}, {"Vurko.txt", "vurko\n"}},
         0,
         {"Unable to open file", "vurko"},
         "Simpson.txt"},
    };
}

std::string label(const FaultCase& c) {
    std::string out = c.program + " typed " + escaped(c.typed, 80) + " with";
    if (c.files.empty()) out += " no files";
    for (const auto& [name, bytes] : c.files) out += " \"" + name + "\" (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

// The checks every fault run shares: the end, the messages, and the files.
void check_fault_run(const FaultCase& c, const harness::Dir& dir, const harness::Outcome& o,
                     const std::map<std::string, Snapshot>& before, const std::string& fault) {
    const std::string what = fault + ": " + label(c);
    EXPECT_EQ(check_end(o, false), "") << what;
    if (c.status >= 0) {
        EXPECT_EQ(o.status, c.status) << what << "\n" << o.out;
    }
    const std::string& shown = o.out;  // UTF-8 already: the runs speak C.UTF-8
    for (const auto& s : c.shown) {
        EXPECT_NE(shown.find(s), std::string::npos) << what << " does not show " << s << "\n" << shown;
    }
    const Program& p = program(c.program);
    for (const auto& f : p.files) {
        const Snapshot after = snapshot(dir, f.name);
        const Snapshot& was = before.at(f.name);
        if (f.role == Role::records) {
            // Nothing could be stored: the file is as it was, or at most
            // created empty.
            const bool same = after == was ||
                              (was.kind == Snapshot::missing && after.kind == Snapshot::regular && after.bytes.empty());
            EXPECT_TRUE(same) << what << ": \"" << f.name << "\" holds " << after.bytes.size() << " bytes, had "
                              << was.bytes.size();
        } else {
            EXPECT_EQ(check_file(p, f, was, after, false), "") << what;
            // A write that was refused must never leave a file that passes
            // for the whole result.
            if (f.after_success && after.kind == Snapshot::regular) {
                EXPECT_NE(after.bytes, *f.after_success) << what << ": \"" << f.name << "\" reads as written";
            }
        }
    }
}

std::map<std::string, Snapshot> take_snapshots(const Program& p, const harness::Dir& dir) {
    std::map<std::string, Snapshot> out;
    for (const auto& f : p.files) out[f.name] = snapshot(dir, f.name);
    return out;
}

// One test a program; the record programs have runs of their own.
class DiskFaults : public ::testing::TestWithParam<std::string> {};
class RecordDiskFaults : public ::testing::TestWithParam<std::string> {};

TEST_P(DiskFaults, FullFileSystem) {
    bool any = false;
    for (const auto& c : full_disk_cases()) {
        if (c.program != GetParam()) continue;
        harness::Dir dir;
        Tmpfs disk(dir.path());
        if (!disk.mounted()) GTEST_SKIP() << "full-disk runs skipped: " << disk.why_not();
        for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
        disk.fill();
        const Program& p = program(c.program);
        const auto before = take_snapshots(p, dir);
        const auto o = harness::run(c.program, dir, c.typed, {}, run_bound);
        check_fault_run(c, dir, o, before, "full disk");
        any = true;
    }
    if (!any) GTEST_SKIP() << "no full-disk run of " << GetParam();
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A disk that fills up in the middle of a run: what was stored is exactly
// what was typed before it filled, every append after that is reported as
// failed, and no record is torn.
TEST_P(RecordDiskFaults, DiskFillingUpDuringARun) {
    constexpr int people = 1000;  // 24 000 bytes, where 12 KiB are free
    constexpr int batches = 5;    // of 10 flights, 5800 bytes each
    // A page of the free space goes to the journal of each append.
    const std::string name = GetParam();
    harness::Dir dir;
    Tmpfs disk(dir.path());
    if (!disk.mounted()) GTEST_SKIP() << "full-disk runs skipped: " << disk.why_not();
    disk.fill(12288);
    std::string typed;
    if (name == "staffbook") {
        for (int i = 0; i < people; ++i) typed += "1\np" + std::to_string(i) + "\n" + std::to_string(i % 100) + "\n";
        typed += "6\n";
    } else {
        for (int b = 0; b < batches; ++b) {
            typed += "1\n10\n";
            for (int i = 0; i < 10; ++i) typed += "Mon\nAnn\nF" + std::to_string(b * 10 + i) + "\n1\n2\n3\n4\n";
        }
        typed += "4\n";
    }
    const auto o = harness::run(name, dir, typed, {}, run_bound);
    EXPECT_EQ(check_end(o, false), "") << name;
    const std::string file = dir.read(name == "staffbook" ? "test13.dat" : "poleti.txt").value_or("");
    const RecordFormat& format = name == "staffbook" ? person_format : airport_format;
    ASSERT_EQ(file.size() % format.size, 0u) << name << ": a torn record";
    const std::size_t stored = file.size() / format.size;
    EXPECT_GT(stored, 0u) << name << ": nothing stored, though the disk had room";
    for (std::size_t k = 0; k < stored; ++k) {
        const std::string record = file.substr(k * format.size, format.size);
        EXPECT_EQ(malformed(format, record), "") << name << " record " << k + 1;
        const std::string expected = name == "staffbook" ? "p" + std::to_string(k) : "F" + std::to_string(k);
        const std::size_t at = name == "staffbook" ? 0 : 10;
        EXPECT_EQ(record.substr(at, expected.size() + 1), expected + '\0') << name << " record " << k + 1;
    }
    std::printf("%s stored %zu records before the disk was full\n", name.c_str(), stored);
    if (name == "staffbook") {
        // Each person not stored is reported, and only those.
        EXPECT_EQ(count_of(o.out, "Error at writing the file!"), people - stored) << name;
        EXPECT_EQ(o.status, 0);
    } else {
        // The first batch that does not fit ends the program.
        EXPECT_EQ(stored % 10, 0u);
        EXPECT_LT(stored, 10u * batches);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.out.find("Error"), std::string::npos);
    }
}

// A change in place on a full disk whose write stops short: the record
// changed (the 171st, across the end of the first page) lies in part in a
// hole of the file, which the disk has no block left to fill, so only its
// first 16 bytes can be written. The old record stays whole, the failure is
// told, and the listing after it shows the old record.
class ChangeDiskFaults : public ::testing::TestWithParam<std::string> {};

TEST_P(ChangeDiskFaults, ShortWriteOnAFullDisk) {
    const std::string name = GetParam();
    const std::string file = name == "staffbook" ? "test13.dat" : "tes13.dat";
    harness::Dir dir;
    Tmpfs disk(dir.path());
    if (!disk.mounted()) GTEST_SKIP() << "full-disk runs skipped: " << disk.why_not();
    std::string bytes = records_of(person_format, 170, 'p');
    std::string last(24, '\0');
    last.replace(0, 3, "zed");
    dir.write(file, bytes + last.substr(0, 16));
    ASSERT_EQ(::truncate((dir / file).c_str(), 4104), 0);
    bytes += last;
    disk.fill();
    const auto o = harness::run(name, dir, "5\nzed\nnew\n77\n2\n6\n", {}, run_bound);
    EXPECT_EQ(check_end(o, true), "") << name;
    EXPECT_NE(o.out.find("Enter new age:"), std::string::npos) << name << "\n" << o.out;
    EXPECT_NE(o.out.find("\n Error at writing the file!"), std::string::npos) << name << "\n" << o.out;
    EXPECT_NE(o.out.find(" Name: zed\n Age: 0\n"), std::string::npos) << name << ": the old record is not listed";
    EXPECT_EQ(o.out.find(" Name: new\n"), std::string::npos) << name;
    EXPECT_TRUE(dir.read(file) == bytes) << name << ": the record file changed";
}

TEST_P(DiskFaults, ReadOnlyDirectory) {
    for (const auto& c : read_only_cases()) {
        if (c.program != GetParam()) continue;
        harness::Dir dir;
        std::unique_ptr<Tmpfs> disk;
        if (geteuid() == 0) {
            disk = std::make_unique<Tmpfs>(dir.path());
            if (!disk->mounted()) GTEST_SKIP() << "read-only runs as root skipped: " << disk->why_not();
        }
        for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
        if (disk) {
            ASSERT_TRUE(disk->read_only()) << "cannot remount read-only";
        } else {
            for (const auto& [name, bytes] : c.files) ASSERT_EQ(::chmod((dir / name).c_str(), 0444), 0);
            ASSERT_TRUE(chmod_read_only(dir.path()));
        }
        const Program& p = program(c.program);
        const auto before = take_snapshots(p, dir);
        const auto o = harness::run(c.program, dir, c.typed, {}, run_bound);
        check_fault_run(c, dir, o, before, "read-only directory");
    }
}

TEST_P(DiskFaults, ReadOnlyFileInAWritableDirectory) {
    for (const auto& c : read_only_cases()) {
        if (c.program != GetParam() || c.read_only_file.empty()) continue;
        harness::Dir dir;
        for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
        ReadOnlyFile locked(dir / c.read_only_file);
        if (!locked.ok()) GTEST_SKIP() << "cannot make a file read-only here (a bind mount is refused)";
        const Program& p = program(c.program);
        const auto before = take_snapshots(p, dir);
        const auto o = harness::run(c.program, dir, c.typed, {}, run_bound);
        check_fault_run(c, dir, o, before, "read-only \"" + c.read_only_file + "\"");
    }
}

// Console output that cannot be written (a full disk behind a redirection):
// the program says so on standard error and ends with status 1, its files
// whole.
TEST_P(DiskFaults, StandardOutputOnAFullDevice) {
    const std::string name = GetParam();
    const Program& p = program(name);
    harness::Dir dir;
    Rng rng(seed());
    for (const auto& f : p.files)
        if (f.role != Role::written) plant(dir, f, Variant::good, rng);
    const auto before = take_snapshots(p, dir);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0) << "no /dev/full";
    const auto o = run_into(name, dir, p.script, full, {}, run_bound);
    ::close(full);
    EXPECT_EQ(check_end(o, false), "") << name;
    EXPECT_EQ(o.status, 1) << name;
    EXPECT_NE(o.err.find("write error: No space left on device"), std::string::npos) << name << ": " << o.err;
    for (const auto& f : p.files)
        EXPECT_EQ(check_file(p, f, before.at(f.name), snapshot(dir, f.name), false), "") << name;
}

INSTANTIATE_TEST_SUITE_P(Programs, DiskFaults, ::testing::ValuesIn(built_program_names()), program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DiskFaults);
INSTANTIATE_TEST_SUITE_P(Programs, ChangeDiskFaults, ::testing::ValuesIn(built_among({"staffbook", "staffbook2"})),
                         program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ChangeDiskFaults);
INSTANTIATE_TEST_SUITE_P(Programs, RecordDiskFaults, ::testing::ValuesIn(built_among({"staffbook", "flightdesk"})),
                         program_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RecordDiskFaults);

}  // namespace
