// Saving a finished recording under its clip name: a sync that fails leaves the file under its
// in-progress name and reports the write error.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/posix/file_manager.h"

namespace velvane::platform {
namespace {

// Moves a small file from its in-progress name to its final one through a sync step that can be
// made to fail. Each case writes the partial file, calls moveItem, then checks the returned error,
// which name exists and what it holds; the successful case also checks the order of the syncs.
std::string contents(const std::filesystem::path& file) {
    std::error_code ec;
    std::string text(std::filesystem::file_size(file, ec), '\0');
    if (ec) return {};
    std::ifstream(file, std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

TEST(LocalFileManagerTest, AFailedSyncKeepsTheInProgressNameAndReportsTheWriteError) {
    // mkdtemp writes its chosen suffix over the X's, so it needs a mutable string, which
    // afterwards holds the real folder path.
    std::string pattern = (std::filesystem::temp_directory_path() / "velvane-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const std::filesystem::path partial = folder / "A.partial.mov";
    const std::filesystem::path finished = folder / "A.mov";

    struct Case {
        const char* name;
        bool failFile;
        bool failFolder;
    };
    for (const Case c : {Case{"the file's data", true, false}, Case{"the folder's new name", false, true},
                         Case{"nothing fails", false, false}}) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so a finished file left by an earlier one would spoil the
        // existence checks.
        std::filesystem::remove(finished);
        std::ofstream(partial, std::ios::binary | std::ios::trunc) << "movie";
        std::vector<std::filesystem::path> synced;
        LocalFileManager files([&](const std::filesystem::path& path) -> OptionalError {
            synced.push_back(path);
            // The path tells the two syncs apart: in the second case the file is really synced and
            // only the folder returns EIO.
            const bool fail = path == folder ? c.failFolder : c.failFile;
            if (fail) return fileError(std::error_code(EIO, std::generic_category()), path);
            return syncFile(path);
        });

        const OptionalError error = files.moveItem(partial, finished);
        if (!c.failFile && !c.failFolder) {
            EXPECT_FALSE(error);
            EXPECT_FALSE(std::filesystem::exists(partial));
            EXPECT_EQ(contents(finished), "movie");
            EXPECT_EQ(synced, (std::vector<std::filesystem::path>{partial, folder})) << "data first, then the name";
            continue;
        }
        // The error is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(error) << "a save the disk may not hold is not reported as saved";
        EXPECT_EQ(error->domain, kFileErrorDomain);
        EXPECT_EQ(error->code, EIO);
        // This holds for the folder failure too: the movie must then be found under its partial
        // name, not the final one.
        EXPECT_FALSE(std::filesystem::exists(finished));
        EXPECT_EQ(contents(partial), "movie") << "still under its in-progress name, for the next start to recover";
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velvane::platform
