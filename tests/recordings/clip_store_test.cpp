#include "recordings/clip_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/movie/movie_file.h"
#include "tests/support/fragmented_movie.h"
#include "tests/support/special_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace velvane::recordings {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

// An entry of that name exists, whatever it is (a dangling link too).
bool present(const fs::path& path) {
    // symlink_status looks at the entry itself instead of following a link. With the error code
    // overload nothing is thrown, and an entry whose status cannot be read counts as absent.
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    // mkdtemp overwrites the six X's in place, so it needs a writable string, and path_ is set
    // from that string only after the call succeeded. When the constructor throws, the destructor
    // does not run, so no removal is tried on an empty path.
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "velvane-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        // Give back every permission a test took away, so that the folder can be removed.
        std::error_code ec;
        // The iterator opens a subfolder when it is incremented, after the loop body has run for
        // it. A folder that lost its permissions is therefore usable again just before the walk
        // enters it.
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            // Changing permissions follows links. Links are skipped so that a target outside the
            // folder keeps its mode, and so that a dangling link does not set ec and end the walk
            // early.
            if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
    // A copy would name the same folder, and the first of the two to be destroyed would remove it
    // under the other.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Writes that many 'x' bytes, which are no valid movie; enough for tests that look at names and
// sizes. ASSERT_TRUE needs a void function and leaves only this helper, so the calling test goes
// on after a failure.
void writeFile(const fs::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, 'x');
    ASSERT_TRUE(out.good()) << path;
}

// The mask keeps the set-user-ID, set-group-ID and sticky bits besides the nine rwx bits, so a
// comparison with 0700 also fails if one of those is set. On a failed stat the zeroed struct makes
// this return 0.
unsigned permissionBits(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777U;
}

// lstat measures a link itself, not the file it points to.
std::int64_t ownSize(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_size;
}

// Keeps the order of the list and the raw bytes of each name, so it serves for order checks and
// for names that are not valid UTF-8.
std::vector<std::string> names(const std::vector<Clip>& list) {
    std::vector<std::string> result;
    for (const Clip& clip : list) result.push_back(clip.url.filename().native());
    return result;
}

// Returns a copy of the first clip with that file name, or nullopt, which must be ruled out before
// the result is dereferenced.
std::optional<Clip> find(const std::vector<Clip>& list, const std::string& name) {
    for (const Clip& clip : list) {
        if (clip.url.filename().native() == name) return clip;
    }
    return std::nullopt;
}

// GoogleTest builds a new fixture object for each test, so no files carry over from one test to
// the next. The folder is not made up front, because some tests need it to be missing or to be
// made in another way.
class ClipStoreTest : public ::testing::Test {
protected:
    fs::path documents() const { return temp_.path() / "Documents"; }
    fs::path folder() const { return documents() / "Recordings"; }
    // Creates the folder through the store itself, so it has the permissions the store gives it.
    void makeFolder() { ASSERT_TRUE(clipFolder(documents()).ok()); }

    TempFolder temp_;
};

// --- Listing ------------------------------------------------------------------------------------

TEST_F(ClipStoreTest, ListsExactlyTheFinishedRecordingNames) {
    makeFolder();
    struct Case {
        const char* name;
        bool listed;
    };
    const Case cases[] = {
        {"A.mov", true},
        {"A.MOV", false},           // the extension is compared case-sensitively
        {"A.mp4", false},
        {"A.mov.tmp", false},
        {"A.partial.mov", false},   // in progress, or left over from an interrupted recording
        {"A.x.partial.mov", false},
        {"A.Partial.mov", true},
        {"partial.mov", true},      // "partial" is the name here, not an extension
        {".hidden.mov", true},      // hidden entries are not skipped
        {".mov", false},            // a hidden file without an extension
        {"B.partial.MOV", false},
    };
    std::set<std::string> expected;
    // Sizes count up from 1, so a clip reported with another file's size is noticed. A.mov is
    // written first and gets 1 byte, which the last check relies on.
    std::size_t size = 1;
    for (const Case& c : cases) {
        writeFile(folder() / c.name, size++);
        if (c.listed) expected.insert(c.name);
    }
    ASSERT_TRUE(fs::create_directory(folder() / "Take.mov"));  // a folder is no movie, whatever its name
    ASSERT_TRUE(fs::create_directory(folder() / "Sub"));
    writeFile(folder() / "Sub" / "Deep.mov", 1);  // subfolders are not entered

    const std::vector<Clip> list = clips(documents());

    const std::vector<std::string> listed = names(list);
    // Comparing sets leaves the order open, since files written this quickly may share a date. The
    // size check after it catches a clip listed twice, which the set would swallow.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
    EXPECT_EQ(listed.size(), expected.size());
    for (const Clip& clip : list) {
        EXPECT_EQ(clip.url, folder() / clip.url.filename()) << "absolute location in the folder";
        EXPECT_EQ(clip.bytes, ownSize(clip.url)) << clip.url;
    }
    EXPECT_EQ(find(list, "A.mov")->bytes, 1);
}

TEST_F(ClipStoreTest, NoFolderYetIsCreatedPrivateOnFirstListing) {
    // Neither data, velvane nor Documents exists yet, so a single listing has to create the whole
    // chain.
    const fs::path documentsFolder = temp_.path() / "data" / "velvane" / "Documents";
    ::umask(022);  // a typical umask; the folders must still come out private

    EXPECT_TRUE(clips(documentsFolder).empty());

    ASSERT_TRUE(fs::is_directory(documentsFolder / "Recordings"));
    // A folder requested with mode 0777 would come out as 0755 under this umask, so 0700 shows
    // that group and others were left out on purpose, at the parent levels too.
    EXPECT_EQ(permissionBits(documentsFolder / "Recordings"), 0700U);
    EXPECT_EQ(permissionBits(documentsFolder), 0700U);
    EXPECT_EQ(permissionBits(temp_.path() / "data"), 0700U);
    EXPECT_TRUE(clips(documentsFolder).empty()) << "an empty folder lists nothing";
}

TEST_F(ClipStoreTest, ClipFolderAcceptsAnExistingFolderAndLeavesItAlone) {
    ASSERT_TRUE(fs::create_directories(folder()));
    // 0750 differs from the 0700 a newly made folder gets, so a reset of the permissions would
    // show.
    fs::permissions(folder(), fs::perms(0750));

    const auto result = clipFolder(documents());

    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), folder());
    EXPECT_EQ(permissionBits(folder()), 0750U);
}

// A file where a folder should be, at any depth, is named as the file it is.
TEST_F(ClipStoreTest, ClipFolderNamesTheFileInTheWay) {
    const fs::path inTheWay[] = {folder(), documents()};
    for (const fs::path& file : inTheWay) {
        SCOPED_TRACE(file.string());
        fs::remove_all(documents());
        fs::create_directories(file.parent_path());
        writeFile(file, 3);

        const auto result = clipFolder(documents());

        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().domain, platform::kFileErrorDomain);
        EXPECT_EQ(result.error().code, ENOTDIR);
        EXPECT_EQ(result.error().description,
                  "The folder “Recordings” couldn’t be created: “" + file.string() + "” is a file, not a folder.");
        EXPECT_TRUE(clips(documents()).empty()) << "listing drops the error";
    }
}

TEST_F(ClipStoreTest, DatesAreBirthTimesNewestFirstWithTiesInListingOrder) {
    makeFolder();
    // Birth times cannot be set. Files made one after another have birth times that never
    // decrease, and on a coarse clock several share one value, which must then keep the folder
    // listing's order. A hard link to this test program (made when it was built) brings one clip
    // that is surely older; it is left out where linking across file systems is refused.
    for (int i = 0; i < 8; ++i) writeFile(folder() / ("C" + std::to_string(i) + ".mov"), 10);
    // The error code overload keeps a refused link from throwing. The link shares its inode with
    // the test program, and so its birth time as well.
    std::error_code linkError;
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), folder() / "Old.mov", linkError);
    // Read after the last file was made, with no change to the folder before clips runs, so both
    // walks meet the entries in the same order.
    std::vector<fs::path> listingOrder;
    for (const auto& entry : fs::directory_iterator(folder())) listingOrder.push_back(entry.path());

    const std::vector<Clip> list = clips(documents());

    ASSERT_EQ(list.size(), linkError ? 8U : 9U);
    for (const Clip& clip : list) {
        struct statx info {};
        ASSERT_EQ(::statx(AT_FDCWD, clip.url.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info), 0);
        // A file system may not record birth times. statx then succeeds but leaves the bit out of
        // stx_mask, and stx_btime must not be used.
        if ((info.stx_mask & STATX_BTIME) == 0) {
            EXPECT_EQ(clip.date, kDistantPast);
        } else {
            // Seconds and nanoseconds are compared together, so a date cut down to whole seconds
            // would fail.
            EXPECT_EQ(clip.date.time_since_epoch(),
                      std::chrono::seconds{info.stx_btime.tv_sec} + std::chrono::nanoseconds{info.stx_btime.tv_nsec});
        }
    }
    // Index of the clip in the raw folder listing, used to judge the order of ties.
    const auto position = [&](const Clip& clip) {
        return std::find(listingOrder.begin(), listingOrder.end(), clip.url) - listingOrder.begin();
    };
    // Checking neighbours is enough: if each pair is in order, the whole list is.
    for (std::size_t i = 1; i < list.size(); ++i) {
        EXPECT_GE(list[i - 1].date, list[i].date);
        if (list[i - 1].date == list[i].date) {
            EXPECT_LT(position(list[i - 1]), position(list[i]));
        }
    }
    // When all dates are equal, as on a file system without birth times, no clip is the oldest and
    // the linked file may stand anywhere.
    if (!linkError && list.front().date != list.back().date) {
        EXPECT_EQ(list.back().url.filename(), "Old.mov");
    }
}

TEST(SortNewestFirst, OrdersByDateWithStableTiesAndUndatedLast) {
    // Three dates one hour apart, counted from the clock's epoch; only their order matters.
    const ClipDate ten{hours{10}};
    const ClipDate eleven{hours{11}};
    const ClipDate twelve{hours{12}};
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, ClipDate>> in;
        std::vector<const char*> out;
    };
    // In the second row z has the latest date and moves to the front, while x, y and w share 11
    // hours and must stay in that order. A sort that is not stable could swap them.
    const std::vector<Case> cases = {
        {"later first", {{"a", ten}, {"b", twelve}, {"c", eleven}}, {"b", "c", "a"}},
        {"equal dates keep their order", {{"x", eleven}, {"y", eleven}, {"z", twelve}, {"w", eleven}}, {"z", "x", "y", "w"}},
        {"undated last, in their order", {{"u1", kDistantPast}, {"a", ten}, {"u2", kDistantPast}, {"b", twelve}},
         {"b", "a", "u1", "u2"}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<Clip> list;
        for (const auto& [name, date] : c.in) list.push_back(Clip{name, date, 0});
        sortNewestFirst(list);
        std::vector<std::string> got;
        for (const Clip& clip : list) got.push_back(clip.url.string());
        EXPECT_EQ(got, std::vector<std::string>(c.out.begin(), c.out.end())) << c.what;
    }
}

// --- Bad input ----------------------------------------------------------------------------------

TEST_F(ClipStoreTest, OddEntriesAreListedByTheirOwnAttributesWithoutCrashing) {
    makeFolder();
    // The bytes FF and FE occur nowhere in valid UTF-8, so any conversion of the name on its way
    // through the store would fail or change it.
    const std::string notUtf8 = "\xff\xfe\x80.mov";
    writeFile(folder() / notUtf8, 5);
    writeFile(folder() / "Empty.mov", 0);
    writeFile(folder() / "Locked.mov", 7);
    // Reading a file's attributes takes search permission on its folder, not permission on the
    // file, so this clip still has a size to report.
    fs::permissions(folder() / "Locked.mov", fs::perms::none);

    const std::vector<Clip> list = clips(documents());

    EXPECT_EQ(list.size(), 3U);
    ASSERT_TRUE(find(list, notUtf8));
    EXPECT_EQ(find(list, notUtf8)->url, folder() / notUtf8) << "the name's bytes are kept as they are";
    EXPECT_EQ(find(list, notUtf8)->bytes, 5);
    ASSERT_TRUE(find(list, "Empty.mov"));
    EXPECT_EQ(find(list, "Empty.mov")->bytes, 0);
    ASSERT_TRUE(find(list, "Locked.mov")) << "attributes are readable even when the contents are not";
    EXPECT_EQ(find(list, "Locked.mov")->bytes, 7);
}

// Special files in the folder: only regular files are clips; recovery runs to its end (in a child
// with an alarm, so that a blocking open fails the test instead of hanging it), follows no link,
// opens no pipe or device, and changes nothing but the in-progress file that may hold video.
TEST_F(ClipStoreTest, SpecialFilesAreNeitherListedNorOpenedNorFollowed) {
    makeFolder();
    std::string problem;
    const auto table = testsupport::makeSpecialFiles(folder(), temp_.path() / "outside", problem);
    if (table.empty()) GTEST_SKIP() << "cannot make the special files here: " << problem;

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::alarm(60);
        const Recovery recovery = recoverInterrupted(documents());
        ::_exit(recovery.recovered == 0 && recovery.removed == 0 && recovery.finished == 0 && recovery.keptAside.size() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "recovery hung or crashed (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "recovery did other than keep the sparse in-progress file aside";

    const std::vector<Clip> list = clips(documents());
    std::size_t expected = 0;
    for (const auto& file : table) {
        SCOPED_TRACE(file.kind);
        const auto clip = testsupport::listedAs(file);
        if (clip) {
            ++expected;
            ASSERT_TRUE(find(list, clip->first));
            EXPECT_EQ(find(list, clip->first)->bytes, clip->second);
        } else {
            EXPECT_FALSE(find(list, file.name));
        }
        if (!file.recoveredAs) {
            EXPECT_TRUE(present(folder() / file.name)) << "left where it was";
        }
    }
    EXPECT_EQ(list.size(), expected);
    std::ifstream precious(temp_.path() / "outside" / "Precious.mov");
    std::string contents;
    std::getline(precious, contents);
    EXPECT_EQ(contents, std::string(13, 'x')) << "a link's target is untouched";
    EXPECT_TRUE(fs::is_regular_file(folder() / "Folder.mov" / "inside.mov"));
}

// Entries whose attributes cannot be read are left out. The folder is made listable but not
// searchable; root reads everything, so the listing runs in a child as an unprivileged user.
TEST_F(ClipStoreTest, EntriesWhoseAttributesCannotBeReadAreLeftOut) {
    makeFolder();
    writeFile(folder() / "A.mov", 1);
    writeFile(folder() / "B.mov", 2);
    // Shows that both files are listed while their attributes can be read, so an empty list later
    // is due to the permissions alone.
    ASSERT_EQ(clips(documents()).size(), 2U);
    // The unprivileged user must be able to pass through the parent folders, which are otherwise
    // closed to everyone but the owner.
    fs::permissions(temp_.path(), fs::perms(0711));
    fs::permissions(documents(), fs::perms(0711));
    // Read permission without search permission: the names can be listed, but lstat on an entry
    // fails.
    fs::permissions(folder(), fs::perms(0644));

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The group has to go first, because after setuid the process no longer has the right to
        // change it. Exit code 3 means the privileges could not be dropped, 4 that the permissions
        // do not have the wanted effect; the parent skips the test for both.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        // The listing itself must work for this test to mean anything.
        if (::access(folder().c_str(), R_OK) != 0 || ::access(folder().c_str(), X_OK) == 0) ::_exit(4);
        ::_exit(clips(documents()).empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the listing crashed";
    if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4) GTEST_SKIP() << "cannot take the permission away here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "entries without readable attributes were listed";
}

// --- Deletion -----------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// Recovery of recordings left in progress

using testsupport::fragmentedMovie;
using testsupport::writeMovie;

TEST_F(ClipStoreTest, RecoveryTurnsWhatPlaysIntoClipsAndRemovesWhatHoldsNothing) {
    makeFolder();
    const auto movie = fragmentedMovie(3, 10, true);
    enum class Then { removed, recovered, keptAside };
    struct Case {
        const char* name;
        std::size_t length;   // bytes of the fragmented movie written; 0 writes nothing
        const char* garbage;  // instead, these bytes
        Then then;
    };
    const Case cases[] = {
        {"empty", 0, nullptr, Then::removed},
        {"a file type atom only", 20, nullptr, Then::removed},
        {"a movie header without a picture", movie.fragmentStarts[0] + 40, nullptr, Then::removed},
        {"cut off inside its fourth fragment", movie.fragmentEnds[2] + 50, nullptr, Then::recovered},
        {"whole", movie.bytes.size(), nullptr, Then::recovered},
        {"not a movie, but data", 0, "\x01\x02 something written, maybe video", Then::keptAside},
    };
    int expectedRecovered = 0;
    int expectedRemoved = 0;
    std::vector<std::string> expectedAside;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string id = "CASE-" + std::to_string(i);
        const fs::path file = folder() / (id + ".partial.mov");
        if (cases[i].garbage != nullptr) {
            std::ofstream(file) << cases[i].garbage;
        } else {
            writeMovie(file, movie.bytes, cases[i].length);
        }
        expectedRecovered += cases[i].then == Then::recovered ? 1 : 0;
        expectedRemoved += cases[i].then == Then::removed ? 1 : 0;
        if (cases[i].then == Then::keptAside) expectedAside.push_back(id + ".damaged.mov");
    }
    const Recovery recovery = recoverInterrupted(documents());
    EXPECT_EQ(recovery.recovered, expectedRecovered);
    EXPECT_EQ(recovery.removed, expectedRemoved);
    EXPECT_EQ(recovery.keptAside, expectedAside);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string id = "CASE-" + std::to_string(i);
        EXPECT_FALSE(present(folder() / (id + ".partial.mov")));
        EXPECT_EQ(present(folder() / (id + ".mov")), cases[i].then == Then::recovered);
        EXPECT_EQ(present(folder() / (id + ".damaged.mov")), cases[i].then == Then::keptAside);
    }
    // The damaged file is kept byte for byte, and listed, so that the user can find and delete it.
    std::ifstream aside(folder() / "CASE-5.damaged.mov");
    std::string kept;
    std::getline(aside, kept);
    EXPECT_EQ(kept, "\x01\x02 something written, maybe video");
    // What plays is an ordinary movie now, with every whole sample.
    const auto whole = platform::movie::inspect(folder() / "CASE-4.mov");
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->finished);
    EXPECT_EQ(whole->videoSamples, 30u);
    EXPECT_EQ(whole->audioSamples, 30u);
    const auto cut = platform::movie::inspect(folder() / "CASE-3.mov");
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->finished);
    EXPECT_EQ(cut->videoSamples, 20u);
    EXPECT_EQ(clips(documents()).size(), static_cast<std::size_t>(expectedRecovered) + expectedAside.size());

    // Nothing is left to do the next time, and the damaged file is not reported again.
    const Recovery again = recoverInterrupted(documents());
    EXPECT_EQ(again.recovered + again.removed + again.finished, 0);
    EXPECT_TRUE(again.keptAside.empty());
}

TEST_F(ClipStoreTest, RecoveryLeavesAFileBeingWrittenAlone) {
    makeFolder();
    const auto movie = fragmentedMovie(2, 10, false);
    const fs::path file = folder() / "BUSY.partial.mov";
    writeMovie(file, movie.bytes, movie.bytes.size());
    {
        // A running recorder holds the lock on its file.
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        // A flock lock belongs to this one opening of the file. It conflicts with a lock asked for
        // through another open, even in the same process, so no second process is needed to play
        // the recorder.
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const Recovery recovery = recoverInterrupted(documents());
        EXPECT_EQ(recovery.recovered + recovery.removed, 0);
        EXPECT_TRUE(present(file));
        // The movie is still in its fragmented form, so recovery did not rewrite it under the
        // writer.
        EXPECT_EQ(platform::movie::inspect(file)->finished, false) << "not touched";
        ::close(fd);
    }
    // Once its writer is gone, it is recovered.
    EXPECT_EQ(recoverInterrupted(documents()).recovered, 1);
    EXPECT_TRUE(present(folder() / "BUSY.mov"));
}

TEST_F(ClipStoreTest, RecoveryFinishesAClipWhoseFinishingFailed) {
    makeFolder();
    const auto movie = fragmentedMovie(2, 10, true);
    // A file that already has its final name but is still fragmented and lacks its last 30 bytes,
    // as when the disk filled up while it was being finished.
    writeMovie(folder() / "FULL-DISK.mov", movie.bytes, movie.bytes.size() - 30);
    const fs::path finished = folder() / "DONE.mov";
    writeMovie(finished, movie.bytes, movie.bytes.size());
    // A false result means success here. This clip is complete already, so recovery must count
    // only the other one.
    ASSERT_FALSE(platform::movie::finish(finished));

    const Recovery recovery = recoverInterrupted(documents());
    EXPECT_EQ(recovery.finished, 1);
    EXPECT_EQ(recovery.recovered, 0) << "a clip was never lost: nothing to tell the user";
    const auto contents = platform::movie::inspect(folder() / "FULL-DISK.mov");
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->finished);
    EXPECT_EQ(contents->videoSamples, 20u);
    // The missing 30 bytes cost only the last audio sample, 19 instead of 20; the rest of the cut
    // fragment is still used.
    EXPECT_EQ(contents->audioSamples, 19u);
}

TEST_F(ClipStoreTest, RecoveryNeverReplacesAClip) {
    makeFolder();
    const auto movie = fragmentedMovie(2, 10, false);
    // Recovering this file would call for the name SAME.mov, which is taken by the next one.
    writeMovie(folder() / "SAME.partial.mov", movie.bytes, movie.bytes.size());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // recovery runs.
    std::ofstream(folder() / "SAME.mov") << "the clip already there";
    EXPECT_EQ(recoverInterrupted(documents()).recovered, 0);
    EXPECT_TRUE(present(folder() / "SAME.partial.mov")) << "kept, in doubt";
    std::ifstream in(folder() / "SAME.mov");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "the clip already there");
}

TEST_F(ClipStoreTest, DeletingRemovesExactlyThatClip) {
    makeFolder();
    writeFile(folder() / "A.mov", 1);
    writeFile(folder() / "B.mov", 2);
    // A copy of the clip, which stays usable for the second deletion after the file is gone.
    const auto a = find(clips(documents()), "A.mov");
    ASSERT_TRUE(a);

    // deleteClip returns an error or nothing, so false means the file was deleted.
    EXPECT_FALSE(deleteClip(*a));

    EXPECT_FALSE(fs::exists(folder() / "A.mov"));
    EXPECT_EQ(names(clips(documents())), std::vector<std::string>{"B.mov"});

    const auto again = deleteClip(*a);  // already gone: the platform's error
    ASSERT_TRUE(again);
    EXPECT_EQ(again->domain, platform::kFileErrorDomain);
    EXPECT_EQ(again->code, ENOENT);
    EXPECT_TRUE(fs::exists(folder() / "B.mov"));
}

// Deleting removes one file, never more: should the clip's name lead elsewhere by the time it is
// deleted, a link goes without its target and a folder stays with what it holds.
TEST_F(ClipStoreTest, DeletingRemovesOneFileEvenWhenTheNameChangedSinceTheListing) {
    makeFolder();
    writeFile(folder() / "X.mov", 1);
    writeFile(folder() / "Take.mov", 2);
    const std::vector<Clip> list = clips(documents());
    ASSERT_EQ(list.size(), 2U);
    const fs::path target = temp_.path() / "Precious.mov";
    writeFile(target, 10);
    // The clips in the list are now out of date: X.mov has become a link to a file outside, and
    // Take.mov a folder with something in it.
    fs::remove(folder() / "X.mov");
    fs::create_symlink(target, folder() / "X.mov");
    fs::remove(folder() / "Take.mov");
    ASSERT_TRUE(fs::create_directory(folder() / "Take.mov"));
    writeFile(folder() / "Take.mov" / "inside", 4);

    EXPECT_FALSE(deleteClip(*find(list, "X.mov")));
    EXPECT_TRUE(deleteClip(*find(list, "Take.mov"))) << "a folder is not removed";

    // Asks about the link itself. Following it would find the target, which still exists, and say
    // nothing about whether the link was removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / "X.mov")));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::exists(folder() / "Take.mov" / "inside"));
}

// --- Names --------------------------------------------------------------------------------------

TEST(ClipNames, UUIDsAreRandomVersion4InUpperCase) {
    // The third group must start with 4, the version, and the fourth with 8, 9, A or B, whose top
    // two bits are 10, the variant. Groups of 8, 4, 4, 4 and 12 digits with four hyphens make 36
    // characters.
    const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = newUUIDString();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // The set drops repeats, so 1000 entries mean that no id came up twice.
    EXPECT_EQ(seen.size(), 1000U);
}

TEST(ClipNames, InProgressAndFinishedNamesShareTheId) {
    const fs::path folder = "/data/Recordings";
    const fs::path inProgress = inProgressURL(folder);
    const std::string name = inProgress.filename().string();

    EXPECT_EQ(inProgress.parent_path(), folder);
    // 36 characters of id and 12 of ".partial.mov" make 48.
    ASSERT_EQ(name.size(), 36U + std::string(".partial.mov").size());
    EXPECT_EQ(name.substr(36), ".partial.mov");
    EXPECT_EQ(finishedURL(inProgress), folder / (name.substr(0, 36) + ".mov"));
    // Each call makes a new id, so the name of a running recording has to be kept and cannot be
    // asked for again.
    EXPECT_NE(inProgressURL(folder), inProgress);

    // Both extensions come off before ".mov" is added: ABC.partial.mov becomes ABC.partial, then
    // ABC, then ABC.mov.
    EXPECT_EQ(finishedURL("/f/ABC.partial.mov"), fs::path("/f/ABC.mov"));
    EXPECT_EQ(finishedURL("/f/ABC.mov"), fs::path("/f/ABC.mov")) << "a name with one extension loses only that";
}

TEST(ClipNames, FinishedRecordingsAreListedInProgressOnesAreNot) {
    // The temporary folder itself stands in for Documents here, so Recordings lies directly below
    // it.
    TempFolder temp;
    const auto folder = clipFolder(temp.path());
    ASSERT_TRUE(folder.ok());
    const fs::path inProgress = inProgressURL(folder.value());
    writeFile(inProgress, 3);
    EXPECT_TRUE(clips(temp.path()).empty());

    // Only the name changes, not the contents, and that alone turns the file into a listed clip.
    fs::rename(inProgress, finishedURL(inProgress));

    EXPECT_EQ(names(clips(temp.path())), std::vector<std::string>{finishedURL(inProgress).filename().string()});
}

// --- Recordings in parts ------------------------------------------------------------------------

constexpr const char* kRecordingA = "0B5F1C2E-3D4A-4B6C-8D7E-9F0A1B2C3D4E";

TEST(PartNames, OnlyAStrictPartNameMakesAPart) {
    const std::string a = kRecordingA;
    const struct {
        std::string name;
        int number;  // 0: no part
    } cases[] = {
        {a + ".part1.mov", 1},
        {a + ".part12.partial.mov", 12},
        {a + ".part999999.mov", 999999},
        {a + ".mov", 0},                       // a recording in one movie
        {a + ".part0.mov", 0},                 // parts count from 1
        {a + ".part01.mov", 0},                // no leading zeros: one name per part
        {a + ".part1000000.mov", 0},           // beyond six digits
        {a + ".part.mov", 0},
        {a + ".part1x.mov", 0},
        {a + ".part-1.mov", 0},
        {a + ".part1.mp4", 0},
        {a + ".part1", 0},
        {"0b5f1c2e-3d4a-4b6c-8d7e-9f0a1b2c3d4e.part1.mov", 0},  // not as we write identifiers
        {"0B5F1C2E-3D4A-4B6C-8D7E-9F0A1B2C3D4.part1.mov", 0},  // one digit short
        {"0B5F1C2E_3D4A-4B6C-8D7E-9F0A1B2C3D4E.part1.mov", 0},
        {"X" + a + ".part1.mov", 0},
        {".part1.mov", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        const auto part = partName(fs::path("/r") / c.name);
        EXPECT_EQ(part ? part->number : 0, c.number) << c.name;
        if (part) {
            EXPECT_EQ(part->recording, a) << c.name;
        }
    }
}

TEST(PartNames, PartsOfARecordingShareItsIdentifierAndCountOn) {
    const fs::path folder = "/data/Recordings";
    const fs::path first = firstPartURL(folder);
    EXPECT_EQ(first.parent_path(), folder);
    const auto one = partName(first);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->number, 1);
    EXPECT_TRUE(first.filename().string().ends_with(".part1.partial.mov"));
    EXPECT_NE(partName(firstPartURL(folder))->recording, one->recording) << "a new recording, a new identifier";

    const fs::path second = nextPartURL(first);
    EXPECT_EQ(second, folder / (one->recording + ".part2.partial.mov"));
    // From the finished name as well, and the finished names keep the part.
    EXPECT_EQ(nextPartURL(finishedURL(second)), folder / (one->recording + ".part3.partial.mov"));
    EXPECT_EQ(finishedURL(second), folder / (one->recording + ".part2.mov"));

    // A file that is no part, or the last number a part can have: a new recording begins.
    for (const fs::path& previous : {fs::path("/data/Recordings/ABC.partial.mov"),
                                     folder / (one->recording + ".part999999.partial.mov")}) {
        const auto next = partName(nextPartURL(previous));
        ASSERT_TRUE(next) << previous;
        EXPECT_EQ(next->number, 1) << previous;
        EXPECT_NE(next->recording, one->recording);
    }
}

Clip clipAt(std::string name, int minutesAfter, std::int64_t bytes = 10) {
    Clip clip;
    clip.url = fs::path("/r") / name;
    clip.date = ClipDate{std::chrono::minutes(minutesAfter)};
    clip.bytes = bytes;
    if (auto part = partName(clip.url)) {
        clip.recording = part->recording;
        clip.part = part->number;
    }
    return clip;
}

TEST(GroupParts, PartsTogetherInOrderEachRecordingWhereItsFirstPartIs) {
    const std::string a = kRecordingA;
    const std::string b = "1B5F1C2E-3D4A-4B6C-8D7E-9F0A1B2C3D4E";
    // Newest first, as the store lists them; a single clip recorded between the parts of A.
    std::vector<Clip> listed = {
        clipAt(b + ".part2.mov", 50, 7),
        clipAt(b + ".part10.mov", 60, 5),  // numbers, not text: 10 comes after 2
        clipAt(b + ".part1.mov", 40, 3),
        clipAt("SINGLE.mov", 25),
        clipAt(a + ".part3.mov", 30),
        clipAt(a + ".part2.mov", 20),
        clipAt("OLD.mov", 5),
    };
    sortNewestFirst(listed);
    const auto recordings = groupParts(listed);

    std::vector<std::vector<std::string>> shown;
    for (const RecordingParts& recording : recordings) {
        shown.emplace_back();
        for (const Clip& part : recording.parts) shown.back().push_back(part.url.filename().string());
    }
    EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{
                         {b + ".part1.mov", b + ".part2.mov", b + ".part10.mov"},
                         {"SINGLE.mov"},
                         {a + ".part2.mov", a + ".part3.mov"},  // its first part went (a storage cap)
                         {"OLD.mov"},
                     }));
    EXPECT_EQ(recordings.front().bytes(), 15);
    EXPECT_EQ(recordings.front().first().date, ClipDate{std::chrono::minutes(40)});
    EXPECT_TRUE(groupParts({}).empty());

    // Sizes add up without overflowing.
    const auto huge = groupParts({clipAt(a + ".part1.mov", 1, std::numeric_limits<std::int64_t>::max()),
                                  clipAt(a + ".part2.mov", 2, 5)});
    ASSERT_EQ(huge.size(), 1U);
    EXPECT_EQ(huge.front().bytes(), std::numeric_limits<std::int64_t>::max());
}

TEST_F(ClipStoreTest, ListedPartsSayWhichRecordingTheyBelongTo) {
    makeFolder();
    const std::string a = kRecordingA;
    writeFile(folder() / (a + ".part2.mov"), 3);
    writeFile(folder() / (a + ".part3.partial.mov"), 3);  // still being written: not listed
    writeFile(folder() / "OLD.mov", 3);
    std::vector<Clip> listed = clips(documents());
    ASSERT_EQ(listed.size(), 2U);
    std::sort(listed.begin(), listed.end(), [](const Clip& x, const Clip& y) { return x.url < y.url; });
    EXPECT_EQ(listed[0].recording, a);
    EXPECT_EQ(listed[0].part, 2);
    EXPECT_EQ(listed[1].recording, "");
    EXPECT_EQ(listed[1].part, 0);
}

// --- Documents directory ------------------------------------------------------------------------

class ScopedEnv {
public:
    // Remembers the variable's value until the end of the scope. The text is copied, because a
    // later setenv may invalidate what getenv returned; the name is kept as a pointer, so it must
    // outlive the object, as a string literal does.
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    // A variable that was not set is removed again instead of being set to an empty string, since
    // the two can mean different things.
    ~ScopedEnv() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(DocumentsDirectory, FollowsXdgDataHomeAndFallsBackToTheDefault) {
    // Both guards must exist before the first setenv, or they would save the test's values instead
    // of the real ones.
    ScopedEnv home("HOME");
    ScopedEnv dataHome("XDG_DATA_HOME");
    ::setenv("HOME", "/home/ada", 1);
    struct Case {
        const char* dataHome;  // null: unset
        const char* expected;
    };
    // An empty or relative value is treated as if the variable were not set, and the path is then
    // built from HOME.
    const Case cases[] = {
        {"/srv/data", "/srv/data/velvane/Documents"},
        {nullptr, "/home/ada/.local/share/velvane/Documents"},
        {"", "/home/ada/.local/share/velvane/Documents"},
        {"relative/data", "/home/ada/.local/share/velvane/Documents"},
    };
    for (const Case& c : cases) {
        // The previous case's value is still in the environment, so the null case has to remove
        // it: otherwise /srv/data from the first row would apply to the second.
        if (c.dataHome != nullptr) {
            ::setenv("XDG_DATA_HOME", c.dataHome, 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        // The environment changes between calls, so this passes only if the directory is worked
        // out anew each time.
        EXPECT_EQ(documentsDirectory(), fs::path(c.expected)) << (c.dataHome ? c.dataHome : "(unset)");
    }
}

}  // namespace
// A start opens only the clips finishing left unfinished: they carry the mark (finish() sets it when
// it fails and clears it when it succeeds). The first start over a folder from before the mark reads
// every clip once, then notes on the folder that its clips carry marks.
class FailingWrites : public platform::movie::FileWrites {
public:
    bool write(int, std::uint64_t, std::span<const std::uint8_t>) override {
        errno = EIO;
        return false;
    }
};

bool marked(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && platform::movie::hasUnfinishedMark(info.st_mode);
}

TEST_F(ClipStoreTest, AStartOpensOnlyClipsMarkedUnfinished) {
    makeFolder();
    const auto movie = fragmentedMovie(2, 10, true);
    // Saved by a Velvane from before the mark: unfinished, unmarked. The first start finishes it.
    writeMovie(folder() / "OLD.mov", movie.bytes, movie.bytes.size());
    EXPECT_EQ(recoverInterrupted(documents()).finished, 1);
    EXPECT_TRUE(platform::movie::inspect(folder() / "OLD.mov")->finished);

    // Finishing that fails marks the file; one that succeeds takes the mark away.
    const fs::path failed = folder() / "FAILED.mov";
    writeMovie(failed, movie.bytes, movie.bytes.size());
    ::chmod(failed.c_str(), 0600);  // as recordings are made
    FailingWrites failing;
    ASSERT_TRUE(platform::movie::finish(failed, failing));
    EXPECT_TRUE(marked(failed));
    EXPECT_EQ(permissionBits(failed), 0700U) << "the mark is the owner's execute bit alone";
    // Unfinished and unmarked, as no Velvane saves a clip now: proof that unmarked clips go unread.
    const fs::path unmarked = folder() / "UNMARKED.mov";
    writeMovie(unmarked, movie.bytes, movie.bytes.size());
    // Marked, yet finished (finished by something else since).
    const fs::path stale = folder() / "STALE.mov";
    writeMovie(stale, movie.bytes, movie.bytes.size());
    ASSERT_FALSE(platform::movie::finish(stale));
    ::chmod(stale.c_str(), 0700);

    const Recovery recovery = recoverInterrupted(documents());
    EXPECT_EQ(recovery.finished, 1);
    EXPECT_TRUE(platform::movie::inspect(failed)->finished);
    EXPECT_FALSE(marked(failed));
    EXPECT_FALSE(platform::movie::inspect(unmarked)->finished) << "an unmarked clip was opened";
    EXPECT_FALSE(marked(stale));
    EXPECT_EQ(permissionBits(stale), 0600U);
    EXPECT_EQ(permissionBits(failed), 0600U);
    EXPECT_EQ(clips(documents()).size(), 4U);
}

}  // namespace velvane::recordings

namespace velvane::recordings {

// Recovery and listing in one pass must list what recovery leaves, never what the folder held before.
TEST(RecoverAndListClips, ListsTheFolderAsRecoveryLeftIt) {
    const auto movie = fragmentedMovie(2, 10, true);
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> make;
        int recovered;
        int finished;
    };
    const Case cases[] = {
        {"an empty folder", [](const fs::path&) {}, 0, 0},
        {"finished clips only",
         [&](const fs::path& folder) {
             writeMovie(folder / "A.mov", movie.bytes, movie.bytes.size());
             ASSERT_FALSE(platform::movie::finish(folder / "A.mov"));
             writeFile(folder / "B.mov", 300);
             writeFile(folder / "notes.txt", 10);
         },
         0, 0},
        {"a recording left in progress",
         [&](const fs::path& folder) {
             writeFile(folder / "A.mov", 300);
             writeMovie(folder / "LEFT.partial.mov", movie.bytes, movie.bytes.size());
         },
         1, 0},
        {"a clip marked unfinished",
         [&](const fs::path& folder) {
             writeFile(folder / "A.mov", 300);
             const fs::path failed = folder / "FAILED.mov";
             writeMovie(failed, movie.bytes, movie.bytes.size());
             ::chmod(failed.c_str(), 0700);
         },
         0, 1},
        {"damaged data left in progress",
         [&](const fs::path& folder) { std::ofstream(folder / "BAD.partial.mov") << "\x01\x02 not a movie"; }, 0, 0},
    };
    for (const bool markedFolder : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (markedFolder ? ", folder trusted" : ", folder from before the mark"));
            TempFolder temp;
            const fs::path documents = temp.path() / "Documents";
            const fs::path folder = documents / "Recordings";
            ASSERT_TRUE(clipFolder(documents).ok());
            // A first start on the empty folder notes that its clips carry the mark.
            if (markedFolder) (void)recoverInterrupted(documents);
            c.make(folder);
            const RecoveredClips found = recoverAndListClips(documents);
            EXPECT_EQ(found.recovery.recovered, c.recovered);
            EXPECT_EQ(found.recovery.finished, c.finished);
            const std::vector<Clip> after = clips(documents);
            ASSERT_EQ(names(found.clips), names(after));
            for (std::size_t i = 0; i < after.size(); ++i) {
                EXPECT_EQ(found.clips[i].bytes, after[i].bytes) << after[i].url;
                EXPECT_EQ(found.clips[i].date, after[i].date) << after[i].url;
            }
            // Nothing left to do: a second call lists the same without recovering anything.
            const RecoveredClips again = recoverAndListClips(documents);
            EXPECT_EQ(again.recovery.recovered + again.recovery.finished + again.recovery.removed, 0);
            EXPECT_EQ(names(again.clips), names(after));
        }
    }
}

}  // namespace velvane::recordings
