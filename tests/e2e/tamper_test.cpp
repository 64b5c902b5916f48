// The shared state that a killed run leaves, damaged field by field and filled at random, as a hostile
// or unlucky user would leave it: the next run neither crashes nor hangs, leaves no segment behind, and
// writes the bytes that a run on a clean machine writes. Runs inside the test's private IPC namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "case_name.h"
#include "decoders.h"
#include "encode_run.h"
#include "programs.h"
#include "shared_segments.h"

namespace {

// The segments a run keeps, under the keys of the configuration.
struct Segment {
    const char *name;
    std::uint32_t key;
};

void PrintTo(const Segment &segment, std::ostream *os)
{
    *os << segment.name;
}

const Segment kSegments[] = {
    {"Hdvicp", 0x4956444a},           {"Vicp2Persistent", 0x50434958}, {"Vicp2Scratch", 0x50434959},
    {"MemtcmPersistent", 0x4d43544f}, {"MemtcmScratch", 0x4d435450},   {"Edma3chan", 0x33414d46},
};

// Each segment as another program sees it: a header of four words, the table's shape in five words,
// then 256 records of nine words.
const char *const kHeaderFields[] = {"magic", "tag", "size", "reserved"};
const char *const kShapeFields[] = {"kinds", "units of kind 0", "units of kind 1", "units of kind 2", "capacity"};
const char *const kRecordFields[] = {"process id", "group",        "persistent",   "first of kind 0", "count of kind 0",
                                     "first of kind 1", "count of kind 1", "first of kind 2", "count of kind 2"};
constexpr std::size_t kHeaderWords = std::size(kHeaderFields);
constexpr std::size_t kShapeWords = std::size(kShapeFields);
constexpr std::size_t kRecordWords = std::size(kRecordFields);
constexpr std::size_t kRecords = 256;
constexpr std::size_t kSegmentBytes = (kHeaderWords + kShapeWords + kRecords * kRecordWords) * 4;

std::size_t recordWord(std::size_t record, std::size_t field)
{
    return kHeaderWords + kShapeWords + record * kRecordWords + field;
}

constexpr const char *kFrames = "2";
constexpr std::size_t kValuesPerField = 2;

struct WatchedRun {
    int status = -1; // -1: still running when it was killed
    std::string out;
    std::string err;
};

// Runs the program to its end, or kills it when it is still running after two minutes: a hang.
WatchedRun runWatched(const std::string &in, const std::string &out)
{
    TempDir capture;
    const pid_t pid = startProcess({kTarnwick.path, in, out, kFrames}, quietEnvironment(), capture.path("out"),
                                   capture.path("err"));
    WatchedRun run;
    for (int waited = 0; waited < 12000; ++waited) {
        int wstatus = 0;
        if (waitpid(pid, &wstatus, WNOHANG) == pid) {
            run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (run.status == -1) {
        kill(pid, SIGKILL);
        waitProcess(pid);
    }
    run.out = slurp(capture.path("out"));
    run.err = slurp(capture.path("err"));
    return run;
}

// What every test of the binary shares: the input, the run on a clean machine, and the segments of a
// run killed while it encodes.
struct Machine {
    TempDir dir;
    std::string in = dir.path("in.nv12");
    std::string cleanConsole; // behind the set-up lines, which hold handles that differ from run to run
    std::string cleanStream;
    std::map<std::uint32_t, SegmentBytes> leftover;
};

// Two frames of a moving gradient.
std::string gradientFrames(int frames)
{
    const Geometry geometry = geometryOf(kTarnwick);
    std::string bytes;
    for (int frame = 0; frame < frames; ++frame) {
        for (int y = 0; y < geometry.height; ++y) {
            for (int x = 0; x < geometry.width; ++x) {
                bytes.push_back(static_cast<char>((x + y + 3 * frame) & 0xFF));
            }
        }
        bytes.append(geometry.lumaBytes() / 2, static_cast<char>(128));
    }
    return bytes;
}

bool noSegmentLeft()
{
    for (const Segment &segment : kSegments) {
        if (readSegment(segment.key)) {
            return false;
        }
    }
    return true;
}

void prepare(Machine &machine)
{
    ASSERT_TRUE(noSegmentLeft()) << "the namespace is not clean";
    spit(machine.in, gradientFrames(2));
    const std::string stream = machine.dir.path("clean.264");
    const WatchedRun clean = runWatched(machine.in, stream);
    ASSERT_EQ(clean.status, 0) << clean.out << clean.err;
    ASSERT_TRUE(startsWithNormalSetUp(clean.out, &machine.cleanConsole));
    machine.cleanStream = slurp(stream);
    ASSERT_FALSE(machine.cleanStream.empty());
    // The reference itself is checked by an independent decoder: two whole pictures.
    const std::string pictures = machine.dir.path("clean.yuv");
    const ProcessResult decoded = kFfmpegDecoder.decode(stream, pictures);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    ASSERT_EQ(fileSize(pictures), 2 * geometryOf(kTarnwick).frameBytes());

    const std::string console = machine.dir.path("killed.out");
    const pid_t victim = startUntil(kTarnwick, machine.in, machine.dir.path("killed.264"), console,
                                    "Encode frame 1!", quietEnvironment());
    kill(victim, SIGKILL);
    ASSERT_EQ(waitProcess(victim), 128 + SIGKILL);
    for (const Segment &segment : kSegments) {
        std::optional<SegmentBytes> bytes = readSegment(segment.key);
        ASSERT_TRUE(bytes && bytes->size() == kSegmentBytes) << segment.name;
        machine.leftover[segment.key] = *bytes;
    }
}

class TamperTest : public ::testing::TestWithParam<Segment> {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root for a private IPC namespace";
        }
        static std::unique_ptr<Machine> shared;
        if (!shared) {
            shared = std::make_unique<Machine>();
            prepare(*shared);
        }
        machine_ = shared.get();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(machine_->leftover.size(), std::size(kSegments));
    }

    const SegmentBytes &original() const { return machine_->leftover.at(GetParam().key); }

    // Every field of the header and the shape, and of the first record that the killed run used, the
    // first free record and the last record, set to each hostile value; then random fills of the
    // segment, of everything behind the header, and of the records.
    std::vector<std::pair<std::string, SegmentBytes>> damagedSegments() const
    {
        const SegmentBytes &bytes = original();
        std::vector<std::pair<std::string, std::size_t>> fields;
        for (std::size_t word = 0; word < kHeaderWords; ++word) {
            fields.emplace_back(kHeaderFields[word], word);
        }
        for (std::size_t word = 0; word < kShapeWords; ++word) {
            fields.emplace_back(kShapeFields[word], kHeaderWords + word);
        }
        bool usedTaken = false;
        bool freeTaken = false;
        for (std::size_t record = 0; record < kRecords; ++record) {
            const bool used = wordAt(bytes, recordWord(record, 0)) != 0;
            bool &taken = used ? usedTaken : freeTaken;
            if (!taken || record == kRecords - 1) {
                taken = true;
                for (std::size_t field = 0; field < kRecordWords; ++field) {
                    fields.emplace_back("record " + std::to_string(record) + " " + kRecordFields[field],
                                        recordWord(record, field));
                }
            }
        }
        const std::uint32_t capacity = wordAt(bytes, kHeaderWords + 4);
        const std::uint32_t units = wordAt(bytes, kHeaderWords + 1);
        const auto values = hostileWords({capacity + 1, units + 1, 100000, static_cast<std::uint32_t>(getpid())});
        // Two values per field, taken in turn from the list, so every value meets several fields; the
        // in-process sweeps try every value on every word.
        std::vector<std::pair<std::string, SegmentBytes>> damaged;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const auto &[name, word] = fields[f];
            for (std::size_t k = 0; k < kValuesPerField; ++k) {
                const std::uint32_t value = values[(f * kValuesPerField + k) % values.size()];
                if (value != wordAt(bytes, word)) {
                    char text[24];
                    std::snprintf(text, sizeof text, " = 0x%x", value);
                    damaged.emplace_back(name + text, withWord(bytes, word, value));
                }
            }
        }
        for (unsigned seed = 1; seed <= 3; ++seed) {
            for (std::size_t from : {std::size_t{0}, kHeaderWords * 4, (kHeaderWords + kShapeWords) * 4}) {
                damaged.emplace_back("random from byte " + std::to_string(from) + ", seed " + std::to_string(seed),
                                     withRandomFill(bytes, from, seed));
            }
        }
        return damaged;
    }

    // Leaves the killed run's segments with this one replaced by bytes.
    void leave(const SegmentBytes &bytes) const
    {
        for (const Segment &segment : kSegments) {
            writeSegment(segment.key, segment.key == GetParam().key ? bytes : machine_->leftover.at(segment.key));
        }
    }

    // A run on the machine as it is: it ends with status 0, prints and writes what the clean run did,
    // and leaves no segment behind.
    ::testing::AssertionResult runsAsOnACleanMachine() const
    {
        const std::string stream = machine_->dir.path("out.264");
        const WatchedRun run = runWatched(machine_->in, stream);
        if (run.status != 0) {
            return ::testing::AssertionFailure() << (run.status == -1 ? "hung" : "status " + std::to_string(run.status))
                                                 << "\n" << run.out << run.err;
        }
        std::string console;
        if (!startsWithNormalSetUp(run.out, &console) || console != machine_->cleanConsole || !run.err.empty()) {
            return ::testing::AssertionFailure() << "console differs:\n" << run.out << run.err;
        }
        if (slurp(stream) != machine_->cleanStream) {
            return ::testing::AssertionFailure() << "the stream differs from the clean run's";
        }
        if (!noSegmentLeft()) {
            return ::testing::AssertionFailure() << "a segment remained";
        }
        return ::testing::AssertionSuccess();
    }

    Machine *machine_ = nullptr;
};

TEST_P(TamperTest, EachDamagedFieldOrRandomFillOfAKilledRunsSegmentIsHarmless)
{
    std::size_t failures = 0;
    for (const auto &[name, bytes] : damagedSegments()) {
        leave(bytes);
        const ::testing::AssertionResult result = runsAsOnACleanMachine();
        if (!result && ++failures <= 10) {
            ADD_FAILURE() << name << ": " << result.message();
        }
    }
    EXPECT_EQ(failures, 0U);
    EXPECT_TRUE(runsAsOnACleanMachine()) << "the run after the last damaged one";
}

INSTANTIATE_TEST_SUITE_P(Segments, TamperTest, ::testing::ValuesIn(kSegments),
                         CaseName());

} // namespace
