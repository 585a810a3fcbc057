// Reading and finishing fragmented movies, on movies assembled byte by byte (tests/support) and cut
// off where a kill, a crash or a full disk can cut them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <span>
#include <vector>

#include "platform/movie/mov_atoms.h"
#include "platform/movie/movie_file.h"
#include "tests/support/fragmented_movie.h"

namespace mov = velvane::platform::mov;
namespace movie = velvane::platform::movie;
namespace fs = std::filesystem;
using velvane::testsupport::FragmentedMovie;
using velvane::testsupport::fragmentedMovie;
using velvane::testsupport::MovieBytes;
using velvane::testsupport::readMovie;
using velvane::testsupport::sampleBytes;
using velvane::testsupport::writeMovie;

namespace {

std::uint32_t get32(const MovieBytes& in, std::size_t at) {
    return (std::uint32_t{in[at]} << 24) | (std::uint32_t{in[at + 1]} << 16) | (std::uint32_t{in[at + 2]} << 8) | in[at + 3];
}

// The offset of the first atom `type` inside [from, to) of the file, searched by its four letters.
std::size_t findType(const MovieBytes& bytes, const char* type, std::size_t from = 0) {
    for (std::size_t i = from; i + 4 <= bytes.size(); ++i) {
        if (std::equal(type, type + 4, bytes.begin() + static_cast<std::ptrdiff_t>(i))) return i - 4;
    }
    return std::string::npos;
}

// The top-level atom types of a file, in order.
std::string topLevel(const MovieBytes& bytes) {
    std::string types;
    std::size_t offset = 0;
    while (offset + 8 <= bytes.size()) {
        const std::uint32_t size = get32(bytes, offset);
        if (!types.empty()) types += ' ';
        types.append(bytes.begin() + static_cast<std::ptrdiff_t>(offset + 4), bytes.begin() + static_cast<std::ptrdiff_t>(offset + 8));
        if (size < 8) break;
        offset += size;
    }
    return types;
}

// The file with its top-level atom `type` rewritten with a 64-bit size (or a size of 0, reaching to
// the end of the file, when it is the last atom).
MovieBytes withSizeOf(const MovieBytes& bytes, const char* type, bool toTheEnd) {
    const std::size_t at = findType(bytes, type);
    const std::uint32_t size = get32(bytes, at);
    MovieBytes out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    if (toTheEnd) {
        out.insert(out.end(), {0, 0, 0, 0});
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), bytes.end());
        return out;
    }
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
    out.insert(out.end(), {0, 0, 0, 0});
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((size + 8) >> shift));
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), bytes.end());
    return out;
}

void set32(MovieBytes& bytes, std::size_t at, std::uint32_t value) {
    for (int b = 0; b < 4; ++b) bytes[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (24 - 8 * b));
}

// A fragmented movie whose first fragment's run is replaced by `trun` (version, flags, fields): the
// damaged fragment headers the reader meets first.
MovieBytes withFirstRun(const FragmentedMovie& source, const MovieBytes& trun) {
    using namespace velvane::testsupport::movie_bytes;
    const std::size_t start = source.fragmentStarts[0];
    MovieBytes moof = atom("moof", join({atom("mfhd", full(0, {1})),
                                          atom("traf", join({atom("tfhd", full(0x020000, {1})), atom("trun", trun)}))}));
    MovieBytes out(source.bytes.begin(), source.bytes.begin() + static_cast<std::ptrdiff_t>(start));
    out.insert(out.end(), moof.begin(), moof.end());
    const MovieBytes data = atom("mdat", MovieBytes(200, 7));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

class MovieFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velvane-movie-file-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    [[nodiscard]] fs::path file(const std::string& name) const { return folder_ / name; }

    fs::path folder_;
};

TEST_F(MovieFileTest, FinishingIndexesEverySampleWhereItLies) {
    const FragmentedMovie source = fragmentedMovie(4, 15, true);
    const fs::path path = file("whole.mov");
    writeMovie(path, source.bytes, source.bytes.size());

    const auto before = movie::inspect(path);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->finished);
    EXPECT_EQ(before->videoSamples, 60u);
    EXPECT_EQ(before->audioSamples, 60u);
    EXPECT_NEAR(before->seconds, 2.0, 0.01);  // 60 pictures at 30 per second

    ASSERT_FALSE(movie::finish(path));
    const auto after = movie::inspect(path);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->finished);
    EXPECT_EQ(after->videoSamples, 60u);
    EXPECT_EQ(after->audioSamples, 60u);
    EXPECT_NEAR(after->seconds, 2.0, 0.01);
    EXPECT_EQ(after->fragmentsLeft, 0u);

    // The old header and every fragment header are free space now; one index at the end.
    const MovieBytes finished = readMovie(path);
    EXPECT_EQ(topLevel(finished).substr(0, 19), "ftyp free free mdat");
    EXPECT_EQ(topLevel(finished).substr(topLevel(finished).size() - 4), "moov");
    const std::size_t index = findType(finished, "moov", 40);
    ASSERT_NE(index, std::string::npos);
    EXPECT_EQ(findType(finished, "mvex", index), std::string::npos) << "the index announces no fragments";
    EXPECT_EQ(findType(finished, "moof"), std::string::npos) << "no fragment header is left";

    // The video track's first chunk offset and sample sizes lead to the samples' own bytes.
    const std::size_t stsz = findType(finished, "stsz", index);
    ASSERT_NE(stsz, std::string::npos);
    ASSERT_EQ(get32(finished, stsz + 16), 60u);
    const std::size_t stco = findType(finished, "stco", stsz);
    ASSERT_NE(stco, std::string::npos);
    const std::uint32_t chunks = get32(finished, stco + 12);
    EXPECT_EQ(chunks, 4u);  // one chunk per fragment: its samples lie back to back
    std::size_t offset = get32(finished, stco + 16 + 4 * 2);  // the third fragment
    for (std::uint32_t n = 30; n < 45; ++n) {
        const MovieBytes expected = sampleBytes(1, n);
        ASSERT_EQ(get32(finished, stsz + 20 + 4 * n), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), finished.begin() + static_cast<std::ptrdiff_t>(offset)))
            << "sample " << n;
        offset += expected.size();
    }
    // Only key frames are sync samples: one per fragment.
    const std::size_t stss = findType(finished, "stss", index);
    ASSERT_NE(stss, std::string::npos);
    EXPECT_EQ(get32(finished, stss + 12), 4u);
    EXPECT_EQ(get32(finished, stss + 16 + 4), 16u);
}

TEST_F(MovieFileTest, FilesCutOffAnywhereKeepEveryWholeSample) {
    const FragmentedMovie source = fragmentedMovie(3, 10, true);
    struct Case {
        const char* name;
        std::size_t length;
        bool playable;
        std::uint64_t video;
        std::uint64_t audio;
    };
    const std::size_t moovEnd = source.fragmentStarts[0];
    const Case cases[] = {
        {"inside the movie header", moovEnd - 20, false, 0, 0},
        {"right after the movie header", moovEnd, false, 0, 0},
        {"inside the first fragment header", moovEnd + 30, false, 0, 0},
        {"inside the first pictures", source.fragmentEnds[0] - 150, true, 9, 0},
        {"after one picture fragment", source.fragmentEnds[0], true, 10, 0},
        {"inside the second sound fragment's header", source.fragmentStarts[3] + 20, true, 20, 10},
        {"whole", source.bytes.size(), true, 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file("cut.mov");
        writeMovie(path, source.bytes, c.length);
        const auto contents = movie::inspect(path);
        if (c.length < moovEnd) {
            EXPECT_FALSE(contents);
            EXPECT_TRUE(movie::finish(path));
            continue;
        }
        ASSERT_TRUE(contents);
        EXPECT_EQ(contents->playable(), c.playable);
        EXPECT_EQ(contents->videoSamples, c.video);
        EXPECT_EQ(contents->audioSamples, c.audio);

        const auto error = movie::finish(path);
        EXPECT_EQ(error.has_value(), !c.playable);
        if (!c.playable) continue;
        const auto finished = movie::inspect(path);
        ASSERT_TRUE(finished);
        EXPECT_TRUE(finished->finished);
        EXPECT_EQ(finished->videoSamples, c.video);
        EXPECT_EQ(finished->audioSamples, c.audio);
        EXPECT_NEAR(finished->seconds, static_cast<double>(c.video) / 30, 0.01);
    }
}

// Whether a file plays is decided by one rule everywhere (finishing a recording, recovering one,
// the tests): at least one picture whose bytes lie wholly inside the file.
TEST_F(MovieFileTest, APlayableMovieHasAPictureInsideTheFile) {
    const FragmentedMovie source = fragmentedMovie(2, 5, true);
    const fs::path finishedPath = file("finished.mov");
    writeMovie(finishedPath, source.bytes, source.bytes.size());
    ASSERT_FALSE(movie::finish(finishedPath));
    const MovieBytes finished = readMovie(finishedPath);
    const std::size_t index = findType(finished, "moov", 40);
    ASSERT_NE(index, std::string::npos);

    MovieBytes noVideoTrack = source.bytes;
    const std::size_t handler = findType(noVideoTrack, "vide") + 4;
    std::copy_n("meta", 4, noVideoTrack.begin() + static_cast<std::ptrdiff_t>(handler));
    const MovieBytes noMovieHeader(source.bytes.begin() + static_cast<std::ptrdiff_t>(source.fragmentStarts[0]), source.bytes.end());
    MovieBytes indexWithoutMedia(finished.begin(), finished.begin() + 20);  // ftyp, then the index alone
    indexWithoutMedia.insert(indexWithoutMedia.end(), finished.begin() + static_cast<std::ptrdiff_t>(index), finished.end());

    const MovieBytes firstFragment(source.bytes.begin(), source.bytes.begin() + static_cast<std::ptrdiff_t>(source.fragmentEnds[0]));

    struct Case {
        const char* name;
        MovieBytes bytes;
        std::size_t length;
        bool playable;
        std::uint64_t videoSamples;
    };
    const std::size_t whole = std::string::npos;
    const Case cases[] = {
        {"fragmented", source.bytes, whole, true, 10},
        {"finished", finished, whole, true, 10},
        {"64-bit movie header size", withSizeOf(source.bytes, "moov", false), whole, true, 10},
        {"last media data sized 0, to the end", withSizeOf(firstFragment, "mdat", true), whole, true, 5},
        {"cut inside the first pictures", source.bytes, source.fragmentEnds[0] - 150, true, 4},
        {"cut inside the first fragment header", source.bytes, source.fragmentStarts[0] + 30, false, 0},
        {"sound fragments but no video track", noVideoTrack, whole, false, 0},
        {"finished index whose media is cut away", indexWithoutMedia, whole, false, 0},
        {"no movie header", noMovieHeader, whole, false, 0},
        {"movie header cut off", source.bytes, source.fragmentStarts[0] - 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file("case.mov");
        writeMovie(path, c.bytes, c.length);
        const auto contents = movie::inspect(path);
        EXPECT_EQ(contents && contents->playable(), c.playable);
        EXPECT_EQ(contents ? contents->videoSamples : 0, c.videoSamples);
    }
}

// The rotation is written once, into the first header while recording; a killed recording plays
// upright with it, and finishing keeps it.
TEST_F(MovieFileTest, FinishingKeepsTheFirstHeadersRotation) {
    FragmentedMovie source = fragmentedMovie(2, 5, true);
    const std::size_t at = findType(source.bytes, "moov");
    const std::span<std::uint8_t> moov(source.bytes.data() + at, get32(source.bytes, at));
    ASSERT_EQ(mov::setVideoRotation(moov, 270), 1);
    const fs::path path = file("turned.mov");
    writeMovie(path, source.bytes, source.bytes.size());
    EXPECT_EQ(movie::inspect(path)->rotation, 270);
    ASSERT_FALSE(movie::finish(path));
    const auto finished = movie::inspect(path);
    ASSERT_TRUE(finished && finished->finished);
    EXPECT_EQ(finished->rotation, 270);
}

TEST_F(MovieFileTest, FinishingAgainChangesNothingAndAnInterruptedFinishIsCompleted) {
    const FragmentedMovie source = fragmentedMovie(3, 10, true);
    const fs::path reference = file("reference.mov");
    writeMovie(reference, source.bytes, source.bytes.size());
    ASSERT_FALSE(movie::finish(reference));
    const MovieBytes finished = readMovie(reference);
    ASSERT_FALSE(movie::finish(reference));
    EXPECT_EQ(readMovie(reference), finished) << "a finished movie is left as it is";

    // Interrupted after the new index was written, before anything was turned into free space.
    const std::size_t index = source.bytes.size();
    MovieBytes halfway = source.bytes;
    halfway.insert(halfway.end(), finished.begin() + static_cast<std::ptrdiff_t>(index), finished.end());
    const fs::path first = file("first-step.mov");
    writeMovie(first, halfway, halfway.size());
    EXPECT_FALSE(movie::inspect(first)->finished);
    ASSERT_FALSE(movie::finish(first));
    EXPECT_EQ(readMovie(first), finished);

    // Interrupted after the old header became free space, with fragment headers still in place.
    MovieBytes later = halfway;
    const std::size_t moov = findType(later, "moov");
    later[moov + 4] = 'f';
    later[moov + 5] = 'r';
    later[moov + 6] = 'e';
    later[moov + 7] = 'e';
    const fs::path second = file("second-step.mov");
    writeMovie(second, later, later.size());
    EXPECT_FALSE(movie::inspect(second)->finished);
    ASSERT_FALSE(movie::finish(second));
    EXPECT_EQ(readMovie(second), finished);
}

TEST_F(MovieFileTest, OnlyAnUnfinishedFirstHeaderAnnouncesFragments) {
    const FragmentedMovie source = fragmentedMovie(2, 5, false);
    const fs::path path = file("clip.mov");
    writeMovie(path, source.bytes, source.bytes.size());
    EXPECT_TRUE(movie::announcesFragments(path));
    ASSERT_FALSE(movie::finish(path));
    EXPECT_FALSE(movie::announcesFragments(path));
    EXPECT_FALSE(movie::announcesFragments(file("missing.mov")));
}

// Files damaged in the ways a crash, a power cut or an attacker can leave them, built from their
// descriptions. Reading each takes bounded time and memory (a child with 512 MiB of address space and
// an alarm: a count believed would abort or hang it), finishing never reports success without a
// picture, and what finishing leaves plays with every picture it had before.
TEST_F(MovieFileTest, DamagedFilesAreReadInBoundedTimeAndMemoryAndNeverFinishedWorse) {
    using namespace velvane::testsupport::movie_bytes;
    const FragmentedMovie source = fragmentedMovie(2, 10, true);
    const MovieBytes firstFragment(source.bytes.begin(), source.bytes.begin() + static_cast<std::ptrdiff_t>(source.fragmentEnds[1]));

    // A finished movie whose sample-size table claims 4,294,967,295 samples.
    const fs::path reference = file("reference.mov");
    writeMovie(reference, source.bytes, source.bytes.size());
    ASSERT_FALSE(movie::finish(reference));
    MovieBytes hugeCount = readMovie(reference);
    const std::size_t index = findType(hugeCount, "moov", 40);
    const std::size_t stsz = findType(hugeCount, "stsz", index);
    ASSERT_NE(stsz, std::string::npos);
    set32(hugeCount, stsz + 16, 0xffffffffu);
    // The same claim in a 345-byte file of nothing else.
    MovieBytes tinyHugeCount = join({atom("ftyp", full(fourccValue("qt  "), {0})),
                                     atom("moov", join({atom("mvhd", MovieBytes(100, 0)),
                                                        track(1, "vide", 30000)}))});
    set32(tinyHugeCount, findType(tinyHugeCount, "stsz") + 16, 0xffffffffu);

    MovieBytes zeroTail = firstFragment;
    zeroTail.resize(zeroTail.size() + 8, 0);  // what a power cut leaves after the last fragment
    MovieBytes openTail = firstFragment;
    openTail.insert(openTail.end(), {0, 0, 0, 0, 'f', 'r', 'e', 'e', 1, 2, 3});  // "to the end of the file"
    MovieBytes openEntry = source.bytes;  // a size-0 entry inside the track's tables
    set32(openEntry, findType(openEntry, "stts"), 0);
    MovieBytes renamedTable = source.bytes;  // no sample description any more
    renamedTable[findType(renamedTable, "stbl") + 4] = 'x';
    // Samples that lie after an atom cut off in the middle of the file.
    MovieBytes afterCut(source.bytes.begin(), source.bytes.begin() + static_cast<std::ptrdiff_t>(source.fragmentStarts[0]));
    {
        MovieBytes cutAtom = atom("udta", MovieBytes(16, 0));
        set32(cutAtom, 0, 0x7fffffff);  // claims far more than the file holds
        afterCut.insert(afterCut.end(), cutAtom.begin(), cutAtom.end());
        afterCut.insert(afterCut.end(), source.bytes.begin() + static_cast<std::ptrdiff_t>(source.fragmentStarts[0]), source.bytes.end());
    }

    struct Case {
        const char* name;
        MovieBytes bytes;
        bool playable;          // before finishing
        std::uint64_t video;    // pictures a player can show, before and after finishing
    };
    const Case cases[] = {
        {"finished index claiming 2^32-1 samples", hugeCount, false, 0},
        {"345-byte file claiming 2^32-1 samples", tinyHugeCount, false, 0},
        {"run of 2^32-1 samples without sizes, each of size 0",
         withFirstRun(source, full(0x000001, {0xffffffffu, 8})), false, 0},
        {"negative data offset", withFirstRun(source, full(0x000201, {1, 0x80000000u, 50})), false, 0},
        {"zero-filled tail after the last fragment", zeroTail, true, 10},
        {"atom sized to the end after the last fragment", openTail, true, 10},
        {"size-0 entry inside a track's tables", openEntry, true, 20},
        {"renamed sample table", renamedTable, false, 0},
        {"samples after an atom cut off mid-file", afterCut, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file("damaged.mov");
        writeMovie(path, c.bytes, c.bytes.size());
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
#ifndef __SANITIZE_ADDRESS__
            // (AddressSanitizer reserves terabytes of address space for its shadow, so under it the
            // alarm alone bounds the child, and the sanitizer's own allocation limit its memory.)
            const rlimit memory{512ULL << 20, 512ULL << 20};
            ::setrlimit(RLIMIT_AS, &memory);
#endif
            ::alarm(20);
            const auto contents = movie::inspect(path);
            const bool plays = contents && contents->playable();
            const auto error = movie::finish(path);
            const auto after = movie::inspect(path);
            // 1: finishing said "ok" without a picture; 2: it lost pictures; 3: a finished file
            // that says it is not.
            const bool wasFragmented = contents && !contents->finished;
            if (!error && wasFragmented && !(after && after->playable())) ::_exit(1);
            if (plays && !(after && after->videoSamples >= contents->videoSamples)) ::_exit(2);
            if (!error && wasFragmented && !(after && after->finished)) ::_exit(3);
            ::_exit(plays ? 10 : 11);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "reading it crashed or hung (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
        ASSERT_GE(WEXITSTATUS(status), 10) << "finishing made it worse (" << WEXITSTATUS(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status) == 10, c.playable);

        // Once more in this process, for the figures.
        writeMovie(path, c.bytes, c.bytes.size());
        const auto contents = movie::inspect(path);
        EXPECT_EQ(contents ? contents->videoSamples : 0, c.video);
        if (!c.playable) {
            EXPECT_TRUE(!contents || contents->finished || movie::finish(path)) << "finishing a file without a picture fails";
            continue;
        }
        ASSERT_FALSE(movie::finish(path));
        const auto after = movie::inspect(path);
        ASSERT_TRUE(after && after->finished);
        EXPECT_EQ(after->videoSamples, c.video);
        EXPECT_EQ(readMovie(path).size() > c.bytes.size() - 16, true) << "nothing but the tail was cut";
    }
}

// Records every change finishing makes and rebuilds the file as a power cut leaves it: every change
// before the last completed sync on the disk, any subset of those after it (pages of a large write
// each on their own). Recovering any such file gives every picture back.
class RecordingWrites : public movie::FileWrites {
public:
    struct Change {
        enum Kind { write, truncate, sync } kind;
        std::uint64_t offset = 0;  // or the new size
        MovieBytes bytes;
    };
    bool write(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        // A page at a time: a power cut may keep some pages of one write and not others.
        for (std::uint64_t at = offset; at < offset + bytes.size();) {
            const std::uint64_t next = std::min<std::uint64_t>(offset + bytes.size(), (at / 4096 + 1) * 4096);
            changes.push_back({Change::write, at, MovieBytes(bytes.begin() + static_cast<std::ptrdiff_t>(at - offset),
                                                             bytes.begin() + static_cast<std::ptrdiff_t>(next - offset))});
            at = next;
        }
        return FileWrites::write(fd, offset, bytes);
    }
    bool truncate(int fd, std::uint64_t size) override {
        changes.push_back({Change::truncate, size, {}});
        return FileWrites::truncate(fd, size);
    }
    bool sync(int fd) override {
        changes.push_back({Change::sync, 0, {}});
        return FileWrites::sync(fd);
    }
    std::vector<Change> changes;
};

void apply(MovieBytes& bytes, const RecordingWrites::Change& change) {
    if (change.kind == RecordingWrites::Change::truncate) {
        bytes.resize(change.offset);
    } else if (change.kind == RecordingWrites::Change::write) {
        if (bytes.size() < change.offset + change.bytes.size()) bytes.resize(change.offset + change.bytes.size(), 0);
        std::copy(change.bytes.begin(), change.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(change.offset));
    }
}

TEST_F(MovieFileTest, APowerCutBetweenAnyTwoWritesOfFinishingLosesNoPicture) {
    const FragmentedMovie source = fragmentedMovie(3, 10, true);
    struct Start {
        const char* name;
        MovieBytes bytes;
    };
    MovieBytes killed(source.bytes.begin(), source.bytes.begin() + static_cast<std::ptrdiff_t>(source.fragmentEnds[4] + 60));
    MovieBytes zeroTail = source.bytes;
    zeroTail.resize(zeroTail.size() + 4096, 0);
    const Start starts[] = {{"whole", source.bytes}, {"killed inside a fragment", killed}, {"zero-filled tail", zeroTail}};
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        const fs::path path = file("torn.mov");
        writeMovie(path, start.bytes, start.bytes.size());
        const auto before = movie::inspect(path);
        ASSERT_TRUE(before && before->playable());
        RecordingWrites writes;
        ASSERT_FALSE(movie::finish(path, writes));
        ASSERT_GE(std::count_if(writes.changes.begin(), writes.changes.end(),
                                [](const auto& c) { return c.kind == RecordingWrites::Change::sync; }), 3)
            << "each step is synced before the next";

        // Every sync ends an epoch: a power cut keeps all earlier epochs and any subset of the
        // changes of the one under way (all subsets up to 10 changes, else each alone and each
        // prefix and suffix).
        std::vector<std::vector<RecordingWrites::Change>> epochs(1);
        for (const auto& change : writes.changes) {
            if (change.kind == RecordingWrites::Change::sync) {
                epochs.emplace_back();
            } else {
                epochs.back().push_back(change);
            }
        }
        MovieBytes durable = start.bytes;
        int states = 0;
        for (const auto& epoch : epochs) {
            std::vector<std::vector<bool>> subsets;
            const std::size_t n = epoch.size();
            if (n <= 10) {
                for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
                    std::vector<bool> keep(n);
                    for (std::size_t i = 0; i < n; ++i) keep[i] = (mask >> i) & 1u;
                    subsets.push_back(keep);
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    std::vector<bool> one(n, false), prefix(n, false), suffix(n, false);
                    one[i] = true;
                    for (std::size_t j = 0; j < n; ++j) prefix[j] = j <= i, suffix[j] = j >= i;
                    subsets.insert(subsets.end(), {one, prefix, suffix});
                }
            }
            for (const auto& keep : subsets) {
                MovieBytes torn = durable;
                for (std::size_t i = 0; i < n; ++i) {
                    if (keep[i]) apply(torn, epoch[i]);
                }
                writeMovie(path, torn, torn.size());
                ++states;
                // Recovery: finished again (or left as it is, when it is finished already).
                ASSERT_FALSE(movie::finish(path)) << "state " << states;
                const auto after = movie::inspect(path);
                ASSERT_TRUE(after) << "state " << states;
                EXPECT_TRUE(after->finished) << "state " << states;
                EXPECT_EQ(after->videoSamples, before->videoSamples) << "state " << states;
                EXPECT_EQ(after->audioSamples, before->audioSamples) << "state " << states;
            }
            for (const auto& change : epoch) apply(durable, change);
        }
        EXPECT_GT(states, 20);
    }
}

// Files finished by an older Velvane could be torn the other way: the first header still live, the
// fragment headers already free space, the complete index at the end. That index is kept.
TEST_F(MovieFileTest, AnAppendedIndexIsKeptWhenTheFragmentHeadersAreGone) {
    const FragmentedMovie source = fragmentedMovie(3, 10, true);
    const fs::path reference = file("reference.mov");
    writeMovie(reference, source.bytes, source.bytes.size());
    ASSERT_FALSE(movie::finish(reference));
    const MovieBytes finished = readMovie(reference);

    MovieBytes torn = source.bytes;
    for (std::size_t i = 1; i < source.fragmentStarts.size(); ++i) {  // all but the first fragment header
        std::copy_n("free", 4, torn.begin() + static_cast<std::ptrdiff_t>(source.fragmentStarts[i] + 4));
    }
    torn.insert(torn.end(), finished.begin() + static_cast<std::ptrdiff_t>(source.bytes.size()), finished.end());
    const fs::path path = file("torn.mov");
    writeMovie(path, torn, torn.size());
    EXPECT_EQ(movie::inspect(path)->videoSamples, 30u);
    ASSERT_FALSE(movie::finish(path));
    const auto after = movie::inspect(path);
    ASSERT_TRUE(after && after->finished);
    EXPECT_EQ(after->videoSamples, 30u);
    EXPECT_NEAR(after->seconds, 1.0, 0.01);
}

}  // namespace

// A track that begins after the other (its first fragment's decode time is past zero) keeps its
// lead through finishing, as an empty edit before its samples; one that begins with the movie gets
// no edit list, and a lead no muxer writes (hours) is taken for damage and ignored.
TEST_F(MovieFileTest, FinishingKeepsWhereATrackBegins) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> audioStart;  // 48 kHz ticks
        std::uint32_t lead;                       // movie ticks (1000 per second) in the edit list; 0: none
    };
    const Case cases[] = {
        {"no decode time", std::nullopt, 0},
        {"begins with the pictures", 0, 0},
        {"begins 50 ms later", 2400, 50},
        {"begins 500 ms later, ending after the pictures", 24000, 500},
        {"a lead of six hours", 48000ULL * 3600 * 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FragmentedMovie source = fragmentedMovie(2, 15, true, c.audioStart);
        const fs::path path = file("lead.mov");
        writeMovie(path, source.bytes, source.bytes.size());
        ASSERT_FALSE(movie::finish(path));
        const MovieBytes finished = readMovie(path);
        const std::size_t index = findType(finished, "moov", 40);
        ASSERT_NE(index, std::string::npos);
        const std::size_t soundTrack = findType(finished, "trak", findType(finished, "trak", index) + 8);
        ASSERT_NE(soundTrack, std::string::npos);
        const std::size_t edits = findType(finished, "elst", index);
        if (c.lead == 0) {
            EXPECT_EQ(edits, std::string::npos);
            continue;
        }
        ASSERT_NE(edits, std::string::npos);
        EXPECT_GT(edits, soundTrack) << "only the sound's track waits";
        ASSERT_EQ(get32(finished, edits + 12), 2u);
        EXPECT_EQ(get32(finished, edits + 16), c.lead);
        EXPECT_EQ(get32(finished, edits + 20), 0xffffffffu) << "an empty edit";
        EXPECT_EQ(get32(finished, edits + 28), 30u * 1024 * 1000 / 48000) << "then all of the sound, from its start";
        EXPECT_EQ(get32(finished, edits + 32), 0u);
        // The movie lasts as long as its longer track, the sound's lead counted (a second of pictures).
        const std::size_t mvhd = findType(finished, "mvhd", index);
        EXPECT_EQ(get32(finished, mvhd + 24), std::max(1000u, c.lead + 30u * 1024 * 1000 / 48000));
        fs::remove(path);
    }
}
