// Every state a crash can leave a record file in, made from what one append
// or change asked of the file layer (platform/files_system.hpp), as a
// crash-testing file layer does it: the record layer (platform/files.cpp)
// runs here on a file system in memory that logs each call. From the log
// come the states a kill or a power cut can leave: each prefix of the calls
// as every program saw them; the same with all that was not yet flushed to
// the device lost (data not synced, names not synced into the directory);
// and the last write torn at each 512-byte sector and page boundary. On each
// the recovery and a reader run, and what the reader sees must be the file
// wholly before or wholly after, and after once the operation was told as
// stored, even with the unflushed lost.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/failure.hpp"
#include "platform/files.hpp"
#include "platform/files_system.hpp"

namespace {

struct Call {
    enum Kind { write, truncate, sync, create, remove, sync_directory } kind;
    std::string name;
    std::int64_t offset = 0;  // a write's
    std::string bytes;        // a write's
    std::int64_t length = 0;  // a truncate's
};

using Files = std::map<std::string, std::string>;

// The file system in memory the record layer works on.
struct Memory {
    Files files;
    struct Open {
        std::string name;
        bool append;
    };
    std::map<int, Open> open;
    int next = 3;
    std::vector<Call> log;
    // A call that fails (its errno), by its place in the log, to follow the
    // roads of a failed write.
    std::optional<std::size_t> fail_at;
    std::vector<std::string> said;

    bool fails() {
        if (!fail_at || *fail_at != log.size()) return false;
        fail_at.reset();
        errno = EIO;
        return true;
    }
    int opened(const std::string& name, bool append) {
        open[next] = {name, append};
        return next++;
    }
};

Memory memory;

std::string apply_write(std::string content, std::int64_t offset, std::string_view bytes) {
    const auto at = static_cast<std::size_t>(offset);
    if (content.size() < at + bytes.size()) content.resize(at + bytes.size(), '\0');
    content.replace(at, bytes.size(), bytes);
    return content;
}

}  // namespace

// The two pieces of the shared layers the record layer calls besides the
// file system: what it says, kept, and the signals it holds, not needed here.
namespace platform {
void report_file_error(const char* name, std::string_view what, int) {
    memory.said.push_back(std::string(name) + ": " + std::string(what));
}
WriteSection::WriteSection() = default;
WriteSection::~WriteSection() = default;
}  // namespace platform

namespace platform::files_system {

int open_records(const char* name, RecordFile::Use use) {
    if (!memory.files.count(name)) {
        if (use != RecordFile::append) {
            errno = ENOENT;
            return -1;
        }
        memory.files[name];
        memory.log.push_back({Call::create, name, 0, {}, 0});
    }
    return memory.opened(name, use == RecordFile::append);
}

void close_file(int file) { memory.open.erase(file); }
bool lock_file(int, bool) { return true; }
void unlock_file(int) {}
bool names_file(const char* name, int file) { return memory.open.at(file).name == name; }

int create_journal(const char* name) {
    if (memory.fails()) return -1;
    memory.files[name].clear();
    memory.log.push_back({Call::create, name, 0, {}, 0});
    return memory.opened(name, false);
}

int open_journal(const char* name) {
    if (!memory.files.count(name)) {
        errno = ENOENT;
        return -1;
    }
    return memory.opened(name, false);
}

bool remove_journal(const char* name) {
    if (memory.fails()) return false;
    if (memory.files.erase(name)) memory.log.push_back({Call::remove, name, 0, {}, 0});
    return true;
}

std::int64_t length_of(int file) {
    return static_cast<std::int64_t>(memory.files.at(memory.open.at(file).name).size());
}

bool set_length(int file, std::int64_t length) {
    if (memory.fails()) return false;
    const std::string& name = memory.open.at(file).name;
    memory.files[name].resize(static_cast<std::size_t>(length), '\0');
    memory.log.push_back({Call::truncate, name, 0, {}, length});
    return true;
}

bool write_at(int file, std::int64_t offset, const void* bytes, std::size_t size) {
    if (memory.fails()) return false;
    const auto& open = memory.open.at(file);
    std::string& content = memory.files[open.name];
    if (open.append) offset = static_cast<std::int64_t>(content.size());
    const std::string_view written(static_cast<const char*>(bytes), size);
    content = apply_write(content, offset, written);
    memory.log.push_back({Call::write, open.name, offset, std::string(written), 0});
    return true;
}

std::int64_t read_at(int file, std::int64_t offset, void* bytes, std::size_t size) {
    const std::string& content = memory.files.at(memory.open.at(file).name);
    const auto at = static_cast<std::size_t>(offset);
    if (at >= content.size()) return 0;
    const std::size_t n = std::min(size, content.size() - at);
    content.copy(static_cast<char*>(bytes), n, at);
    return static_cast<std::int64_t>(n);
}

bool sync_file(int file) {
    if (memory.fails()) return false;
    memory.log.push_back({Call::sync, memory.open.at(file).name, 0, {}, 0});
    return true;
}

bool sync_directory(const char* name) {
    if (memory.fails()) return false;
    memory.log.push_back({Call::sync_directory, name, 0, {}, 0});
    return true;
}

}  // namespace platform::files_system

namespace {

constexpr const char* data = "test13.dat";
const std::string journal = platform::journal_name(data);

// A file system after a crash, and how it came to be.
struct CrashState {
    std::string how;
    Files files;
};

// The sectors of a write of `size` bytes at `offset` that a crash can stop
// it after: each 512-byte boundary within it (a page boundary is one too).
std::vector<std::size_t> sector_cuts(std::int64_t offset, std::size_t size) {
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 1; cut < size; ++cut)
        if ((static_cast<std::size_t>(offset) + cut) % 512 == 0) cuts.push_back(cut);
    return cuts;
}

std::string apply(std::string content, const Call& call, std::size_t cut) {
    if (call.kind == Call::truncate) {
        content.resize(static_cast<std::size_t>(call.length), '\0');
        return content;
    }
    return apply_write(content, call.offset, std::string_view(call.bytes).substr(0, cut));
}

// The states a crash after the calls of `log` can leave, from `before` (all
// of it on the device).
std::vector<CrashState> crash_states(const Files& before, const std::vector<Call>& log) {
    std::vector<CrashState> states;
    Files seen = before;                               // as every program sees it
    Files durable = before;                            // each file's data as last flushed
    std::map<std::string, std::vector<Call>> pending;  // each file's calls since
    std::set<std::string> names;
    for (const auto& [name, content] : before) names.insert(name);
    // With what was not flushed lost: the names as last flushed into the
    // directory, each with its data as last flushed.
    const auto lost = [&] {
        Files files;
        for (const auto& name : names) files[name] = durable.count(name) ? durable.at(name) : std::string();
        return files;
    };
    for (std::size_t k = 0; k <= log.size(); ++k) {
        const std::string after = "after " + std::to_string(k) + " of " + std::to_string(log.size()) + " calls";
        states.push_back({after, seen});
        states.push_back({after + ", the unflushed lost", lost()});
        // The device may have taken part of what was not flushed yet, in
        // order: a file's unflushed calls up to one write, kept up to a
        // sector of it, everything else unflushed lost; the names as seen,
        // or as last flushed.
        std::set<std::string> seen_names;
        for (const auto& [name, content] : seen) seen_names.insert(name);
        for (const auto* in : {&seen_names, &names}) {
            for (const auto& [name, calls] : pending) {
                if (!in->count(name)) continue;
                std::string kept = durable.count(name) ? durable.at(name) : std::string();
                for (std::size_t i = 0; i < calls.size(); ++i) {
                    if (calls[i].kind == Call::write) {
                        std::vector<std::size_t> cuts = sector_cuts(calls[i].offset, calls[i].bytes.size());
                        cuts.insert(cuts.begin(), 0);
                        for (const std::size_t cut : cuts) {
                            Files files;
                            for (const auto& other : *in)
                                files[other] = durable.count(other) ? durable.at(other) : std::string();
                            files[name] = apply(kept, calls[i], cut);
                            states.push_back({after + ", " + name + "'s unflushed call " + std::to_string(i + 1) +
                                                  " kept up to byte " + std::to_string(cut) +
                                                  (in == &names ? ", the names as flushed" : ""),
                                              files});
                        }
                    }
                    kept = apply(kept, calls[i], calls[i].bytes.size());
                }
            }
        }
        if (k == log.size()) break;
        const Call& call = log[k];
        if (call.kind == Call::write) {
            // Torn at a sector; and where it lengthens the file, the length
            // may have reached the device before the data, the rest zeros.
            std::vector<std::size_t> cuts = sector_cuts(call.offset, call.bytes.size());
            cuts.insert(cuts.begin(), 0);
            const std::size_t end = static_cast<std::size_t>(call.offset) + call.bytes.size();
            for (const std::size_t cut : cuts) {
                Files torn = seen;
                const std::string how =
                    after + ", call " + std::to_string(k + 1) + " torn after " + std::to_string(cut) + " bytes";
                torn[call.name] = apply(seen[call.name], call, cut);
                if (cut > 0) states.push_back({how, torn});
                if (torn[call.name].size() < end) {
                    torn[call.name].resize(end, '\0');
                    states.push_back({how + ", the rest zeros", torn});
                }
            }
        }
        switch (call.kind) {
            case Call::write:
            case Call::truncate:
                seen[call.name] = apply(seen[call.name], call, call.bytes.size());
                pending[call.name].push_back(call);
                break;
            case Call::sync:
                durable[call.name] = seen[call.name];
                pending.erase(call.name);
                break;
            case Call::create:
                seen[call.name].clear();
                durable.erase(call.name);
                pending.erase(call.name);
                break;
            case Call::remove: seen.erase(call.name); break;
            case Call::sync_directory:
                names.clear();
                for (const auto& [name, content] : seen) names.insert(name);
                break;
        }
    }
    return states;
}

// What a reader shows of the data file, after the recovery its opening
// makes; nullopt when it shows nothing.
std::optional<std::string> read_back() {
    platform::RecordFile file(data);
    if (!file.open(platform::RecordFile::read) || !file.share()) return std::nullopt;
    const std::int64_t length = file.length();
    std::string content(static_cast<std::size_t>(length), '\0');
    if (file.read_at(0, content.data(), content.size()) != length) return std::nullopt;
    return content;
}

std::string person(const std::string& name, int age) {
    std::string r(name);
    r.resize(20, '\0');
    for (int i = 0; i < 4; ++i) r += static_cast<char>((static_cast<std::uint32_t>(age) >> (8 * i)) & 0xFF);
    return r;
}

std::string people(int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += person("p" + std::to_string(i), i);
    return all;
}

// One append or change, on a file that holds `old` (or none), meant to
// leave `now`.
struct Operation {
    const char* what;
    std::optional<std::string> old;
    std::string now;
    // Makes the operation through the record layer; true when told done.
    bool (*make)();
    // The file as before, repaired: a partial record at the end is cut off
    // before an append, on the device, as a step of its own.
    std::optional<std::string> repaired = std::nullopt;
};

bool append_one() {
    platform::RecordFile file(data);
    const std::string record = person("Cid", 3);
    return file.open(platform::RecordFile::append) && platform::append_records(file, record.data(), 24, 24);
}

bool append_batch() {
    platform::RecordFile file(data);
    std::string batch;
    for (int i = 0; i < 30; ++i) batch += std::string(580, static_cast<char>('A' + i % 26));
    return file.open(platform::RecordFile::append) && platform::append_records(file, batch.data(), batch.size(), 580);
}

bool change_across_a_page() {
    platform::RecordFile file(data);
    return file.open(platform::RecordFile::change) &&
           platform::change_in_place(file, 170 * 24, person("NEWNAME000000042", 7), person("p170", 170)).change ==
               platform::Change::made;
}

bool change_grown() {
    platform::RecordFile file(data);
    return file.open(platform::RecordFile::change) && platform::change_in_place(file, 2,
                                                                                "\xc3\xbf"
                                                                                "de",
                                                                                "cde")
                                                              .change == platform::Change::made;
}

bool change_shrunk() {
    platform::RecordFile file(data);
    return file.open(platform::RecordFile::change) &&
           platform::change_in_place(file, 2, "X" + std::string(100, 'y'), std::string(1000, 'z')).change ==
               platform::Change::made;
}

std::string batch_image() {
    std::string batch;
    for (int i = 0; i < 30; ++i) batch += std::string(580, static_cast<char>('A' + i % 26));
    return batch;
}

const Operation operations[] = {
    {"an append across a page's end", people(170), people(170) + person("Cid", 3), append_one},
    {"an append after a partial record", people(3) + "0123456789", people(3) + person("Cid", 3), append_one, people(3)},
    {"an append that creates the file", std::nullopt, person("Cid", 3), append_one},
    {"a batch of 30 flights", std::string(580, 'z'), std::string(580, 'z') + batch_image(), append_batch},
    {"a change across a page's end", people(200),
     people(170) + person("NEWNAME000000042", 7) + people(200).substr(171 * 24), change_across_a_page},
    {"a change that grows the file", std::string("abcde"),
     std::string("ab\xc3\xbf"
                 "de"),
     change_grown},
    {"a change of 1000 bytes to 101", "ab" + std::string(1000, 'z'), "abX" + std::string(100, 'y'), change_shrunk},
};

void PrintTo(const Operation& op, std::ostream* os) { *os << op.what; }

class RecordCrash : public ::testing::TestWithParam<Operation> {};

// The file before `op`, and the operation made on it once, nothing failed:
// its calls are in memory.log.
Files made_once(const Operation& op) {
    Files before;
    if (op.old) before[data] = *op.old;
    memory = {};
    memory.files = before;
    EXPECT_TRUE(op.make()) << "the operation itself failed";
    return before;
}

TEST_P(RecordCrash, EveryStateACrashLeavesIsOldOrNew) {
    const Operation& op = GetParam();
    const Files before = made_once(op);
    if (HasFailure()) return;
    ASSERT_EQ(memory.files.at(data), op.now);
    EXPECT_FALSE(memory.files.count(journal)) << "a journal left after a normal run";
    const std::vector<Call> log = memory.log;
    const auto states = crash_states(before, log);
    for (const auto& state : states) {
        SCOPED_TRACE(state.how);
        memory = {};
        memory.files = state.files;
        const auto shown = read_back();
        if (state.how.find("after " + std::to_string(log.size()) + " of") == 0) {
            // Told as stored: there after a power cut too.
            ASSERT_TRUE(shown) << "nothing shown";
            EXPECT_EQ(*shown, op.now);
        } else if (!op.old) {
            // No file before: none yet, an empty one, or the new one.
            EXPECT_TRUE(!shown || shown->empty() || *shown == op.now)
                << "neither before nor after: " << shown->size() << " bytes";
        } else {
            ASSERT_TRUE(shown) << "nothing shown";
            EXPECT_TRUE(*shown == op.now || *shown == *op.old || *shown == op.repaired)
                << "neither before nor after: " << shown->size() << " bytes";
        }
        EXPECT_TRUE(memory.said.empty()) << memory.said.front();
        // A whole journal was rolled back and removed, a torn one dropped;
        // one that stays is never rolled back onto the file by a writer.
        if (memory.files.count(journal)) {
            platform::RecordFile writer(data);
            EXPECT_TRUE(writer.open(platform::RecordFile::change) && writer.lock());
            writer.close();
            EXPECT_FALSE(memory.files.count(journal)) << "a torn journal left by a writer";
            EXPECT_EQ(read_back(), shown);
        }
    }
}

// Each call of an append or change failed in turn, as a full disk or a
// device error fails it: the operation is told as not stored, the file is
// as before for every program, nothing is said of it, no journal is left and
// nothing left open; a crash or a power cut in the middle of it leaves the
// file before or after, and once it was told as failed, before; and the next
// try stores it.
TEST_P(RecordCrash, EachFailedCallLeavesTheFileAsBefore) {
    const Operation& op = GetParam();
    const Files before = made_once(op);
    if (HasFailure()) return;
    const std::vector<Call> log = memory.log;
    const auto as_before = [&](const std::optional<std::string>& shown) {
        if (!op.old) return !shown || shown->empty();
        return shown && (*shown == *op.old || *shown == op.repaired);
    };
    for (std::size_t k = 0; k < log.size(); ++k) {
        // The data file's creation is its open's, which fails before any of
        // this.
        if (log[k].kind == Call::create && log[k].name == data) continue;
        SCOPED_TRACE("call " + std::to_string(k + 1) + " of " + std::to_string(log.size()) + " failed");
        memory = {};
        memory.files = before;
        memory.fail_at = k;
        EXPECT_FALSE(op.make()) << "told as stored";
        EXPECT_FALSE(memory.fail_at) << "the call was never made";
        EXPECT_TRUE(memory.open.empty()) << memory.open.size() << " files left open";
        EXPECT_FALSE(memory.files.count(journal)) << "a journal left after a failed run";
        EXPECT_TRUE(memory.said.empty()) << memory.said.front();
        const Files failed = memory.files;
        const std::vector<Call> failed_log = memory.log;
        for (const auto& state : crash_states(before, failed_log)) {
            SCOPED_TRACE(state.how);
            memory = {};
            memory.files = state.files;
            const auto shown = read_back();
            EXPECT_TRUE(memory.open.empty()) << memory.open.size() << " files left open by the reader";
            EXPECT_TRUE(memory.said.empty()) << memory.said.front();
            if (state.how.find("after " + std::to_string(failed_log.size()) + " of") == 0)
                EXPECT_TRUE(as_before(shown)) << "not as before, once told as failed";
            else
                EXPECT_TRUE(as_before(shown) || shown == op.now) << "neither before nor after";
        }
        memory = {};
        memory.files = failed;
        EXPECT_TRUE(op.make()) << "the next try failed";
        EXPECT_EQ(memory.files.at(data), op.now);
        EXPECT_FALSE(memory.files.count(journal)) << "a journal left after the next try";
    }
}

std::string operation_name(const ::testing::TestParamInfo<Operation>& info) {
    std::string name;
    for (const char c : std::string_view(info.param.what))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Operations, RecordCrash, ::testing::ValuesIn(operations), operation_name);

}  // namespace
