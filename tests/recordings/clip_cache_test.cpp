/*
 * Checks the on-disk cache kept for recorded clips: where its folder lies, how a clip file turns
 * into a key, how a length and flag survive as text, and when entries are refused or dropped. The
 * fixture points XDG_CACHE_HOME into a fresh temporary folder, so the cache functions, which find
 * their folder through the environment, work there. The tests then follow one path: file to key,
 * key to entry path, entry written, read back and finally deleted along with its clip.
 */
#include "recordings/clip_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "recordings/clip_store.h"

namespace velvane::recordings {
namespace {

namespace fs = std::filesystem;

class ClipCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a mutable
        // string, and root_ is taken from it only afterwards.
        std::string pattern = (fs::temp_directory_path() / "velvane-cache-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Copied into a string before setenv, because the pointer from getenv may not outlive a
        // change to that variable.
        previous_ = std::getenv("XDG_CACHE_HOME") ? std::optional<std::string>(std::getenv("XDG_CACHE_HOME")) : std::nullopt;
        ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    }
    void TearDown() override {
        if (previous_) {
            ::setenv("XDG_CACHE_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
        // With an error code, remove_all reports a failed removal instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The temporary stream is destroyed at the end of its statement, so the bytes are flushed and
    // the file closed before a caller takes its key.
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path file = root_ / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    fs::path root_;
    // Empty means the variable was not set at all, which TearDown restores by unsetting it rather
    // than by setting an empty value.
    std::optional<std::string> previous_;
};

TEST_F(ClipCacheTest, FolderFollowsXdgCacheHome) {
    EXPECT_EQ(clipCacheFolder(), root_ / "cache" / "velvane" / "clips");
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // not absolute: ignored
    ::setenv("HOME", root_.c_str(), 1);
    EXPECT_EQ(clipCacheFolder(), root_ / ".cache" / "velvane" / "clips");
}

// A clip that changes, or another file under its name, is another entry; the same file is the same.
TEST_F(ClipCacheTest, KeyFollowsTheFilesIdentityAndSize) {
    const fs::path clip = write("A.mov", "1234");
    const auto key = clipCacheKey(clip);
    ASSERT_TRUE(key);
    // Digits and dashes alone let the key serve as a file name: it can hold no slash and cannot
    // start with a dot.
    EXPECT_EQ(key->find_first_not_of("0123456789-"), std::string::npos) << *key;
    EXPECT_EQ(clipCacheKey(clip), key);

    // Appending keeps the same file and grows it from 4 to 5 bytes.
    std::ofstream(clip, std::ios::app) << "5";
    EXPECT_NE(clipCacheKey(clip), key) << "grown";

    const fs::path other = write("B.mov", "12345");
    fs::rename(other, clip);
    EXPECT_NE(clipCacheKey(clip), key) << "replaced";

    // The target is a regular file that does have a key, so the refusal comes from the link
    // itself.
    fs::create_symlink(clip, root_ / "link.mov");
    EXPECT_FALSE(clipCacheKey(root_ / "link.mov")) << "links are not followed";
    EXPECT_FALSE(clipCacheKey(root_)) << "a folder";
    EXPECT_FALSE(clipCacheKey(root_ / "missing.mov"));
}

TEST(ClipInfoText, RoundTripsAndBelievesNothingElse) {
    for (const ClipInfo info : {ClipInfo{0, false}, ClipInfo{65.25, true}, ClipInfo{86400 * 2, false}}) {
        EXPECT_EQ(decodeClipInfo(encodeClipInfo(info)), info) << encodeClipInfo(info);
    }
    // Shares its 12.5 with several texts below; that it decodes at the end shows that they fail
    // for what was altered, not for the length.
    const std::string good = encodeClipInfo({12.5, true});
    const char* bad[] = {
        "",
        "velvane-clip-info 1 12.500 1",      // cut short
        "velvane-clip-info 2 12.500 1\n",    // another version
        "velvane-clip-info 1 12.500 2\n",
        "velvane-clip-info 1 -1.000 0\n",
        "velvane-clip-info 1 nan 0\n",
        "velvane-clip-info 1 inf 0\n",
        "velvane-clip-info 1 1e9 0\n",
        "velvane-clip-info 1 99999999.000 0\n",  // beyond a year
        "velvane-clip-info 1  0\n",
        "velvane-clip-info 1 12.500 1 \n",
        "velvane-clip-info 1 12.5.0 1\n",
        "velvane-clip-info 1 12.500 1\nmore\n",
        "\x89PNG\r\n\x1a\n",
    };
    for (const char* text : bad) EXPECT_FALSE(decodeClipInfo(text)) << text;
    // Whatever went wrong when it was written, no non-finite length is written.
    EXPECT_EQ(decodeClipInfo(encodeClipInfo({std::nan(""), true})), (ClipInfo{0, true}));
    EXPECT_TRUE(decodeClipInfo(good));
}

TEST_F(ClipCacheTest, CachedInfoIsWrittenWholeAndReadOnlyWhenValid) {
    const fs::path folder = clipCacheFolder();
    EXPECT_FALSE(readCachedInfo(folder, "1-2-3-4"));
    ASSERT_TRUE(writeCacheFile(infoPath(folder, "1-2-3-4"), encodeClipInfo({3, true})));
    EXPECT_EQ(readCachedInfo(folder, "1-2-3-4"), (ClipInfo{3, true}));
    // Masking with perms::all leaves just the nine rwx bits, so a set-group-ID bit inherited from
    // a parent folder would not matter.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << "private";
    EXPECT_EQ(fs::status(infoPath(folder, "1-2-3-4")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A valid text followed by more than an info file holds is not believed.
    ASSERT_TRUE(writeCacheFile(infoPath(folder, "1-2-3-4"), encodeClipInfo({3, true}) + std::string(200, ' ')));
    EXPECT_FALSE(readCachedInfo(folder, "1-2-3-4"));
    // Nor something else under its name.
    fs::remove(infoPath(folder, "1-2-3-4"));
    // The file has to go first, since a directory cannot be created over it.
    fs::create_directory(infoPath(folder, "1-2-3-4"));
    EXPECT_FALSE(readCachedInfo(folder, "1-2-3-4"));
    // Nothing is left behind by the writes.
    for (const auto& entry : fs::directory_iterator(folder)) EXPECT_NE(entry.path().filename().string()[0], '.');
}

// deleteClip receives the clip alone, so it must work out the cache folder and key by itself.
TEST_F(ClipCacheTest, DeletingAClipForgetsWhatWasCachedOfIt) {
    const fs::path clip = write("A.mov", "1234");
    const fs::path other = write("B.mov", "5678");
    const fs::path folder = clipCacheFolder();
    for (const fs::path& file : {clip, other}) {
        const std::string key = *clipCacheKey(file);
        ASSERT_TRUE(writeCacheFile(thumbnailPath(folder, key), "png"));
        ASSERT_TRUE(writeCacheFile(infoPath(folder, key), encodeClipInfo({1, false})));
        ASSERT_TRUE(writeCacheFile(noThumbnailPath(folder, key), ""));
    }
    // Taken before the deletion, because a missing file yields no key.
    const std::string key = *clipCacheKey(clip);
    Clip listed;
    listed.url = clip;
    // The result is an optional error, so false means the clip was deleted.
    ASSERT_FALSE(deleteClip(listed));
    EXPECT_FALSE(fs::exists(thumbnailPath(folder, key)));
    EXPECT_FALSE(fs::exists(infoPath(folder, key)));
    EXPECT_FALSE(fs::exists(noThumbnailPath(folder, key)));
    EXPECT_TRUE(fs::exists(infoPath(folder, *clipCacheKey(other)))) << "another clip's entry stays";
    // Two clips with three entries each make six files; deleting one clip leaves 6 - 3 = 3.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace velvane::recordings
