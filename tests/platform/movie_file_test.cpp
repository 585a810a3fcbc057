// Reading and finishing fragmented movies, on movies assembled byte by byte (tests/support) and cut
// off where a kill, a crash or a full disk can cut them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <span>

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

}  // namespace
