#pragma once

// The recordings folder: "Recordings" in the application's private Documents directory. The folder's
// contents are the store; file names alone tell a finished recording from one in progress.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "recordings/clip.h"

namespace velvane::recordings {

// $XDG_DATA_HOME/velvane/Documents, or ~/.local/share/velvane/Documents when XDG_DATA_HOME is unset
// or not absolute.
[[nodiscard]] std::filesystem::path documentsDirectory();

// Creates `folder` and each missing parent with mode 0700: what Velvane keeps is private. Existing
// folders are left exactly as they are.
[[nodiscard]] platform::OptionalError createPrivateFolders(const std::filesystem::path& folder);

// The Recordings folder inside `documents`, created (0700, with missing parents) when missing.
[[nodiscard]] platform::Result<std::filesystem::path> clipFolder(const std::filesystem::path& documents);

// The finished recordings in the folder, newest first. Never fails: failures yield fewer clips.
[[nodiscard]] std::vector<Clip> clips(const std::filesystem::path& documents);

// Orders clips by date, later first; equal dates keep their order, so undated clips come last
// in listing order. Used by clips().
void sortNewestFirst(std::vector<Clip>& clips);

// What recoverInterrupted() found and did.
struct Recovery {
    int recovered = 0;  // recordings left in progress that are clips now
    int removed = 0;    // in-progress files that held nothing playable
    int finished = 0;   // clips whose finishing had failed, finished now
    // In-progress files that hold data but no movie Velvane can read: each is kept aside under the
    // name listed here ("<id>.damaged.mov", see damagedURL()), never read again by recovery.
    std::vector<std::string> keptAside;
    // In-progress files were found, but the folder does not let Velvane rename them: they are left
    // untouched, not even finished in place.
    bool folderUnchangeable = false;
};

// Recordings a crash, a kill or a power cut left in progress become clips, run when the store is first
// read. An in-progress file still locked by the Velvane writing it is left alone. One that plays is
// finished (an ordinary, seekable movie) and moved to its finished name; one without any picture or
// data is removed. One that holds data but cannot be read as a movie (damaged) is kept aside as
// "<id>.damaged.mov": a file that may hold video is never deleted, the user finds it in the list,
// and no later start reads it again. Clips whose finishing failed (a full disk) are finished as well.
[[nodiscard]] Recovery recoverInterrupted(const std::filesystem::path& documents);

// What recoverAndListClips() did and found.
struct RecoveredClips {
    Recovery recovery;
    std::vector<Clip> clips;
};

// recoverInterrupted(), then clips(), with the folder listed once where recovery has nothing to do.
[[nodiscard]] RecoveredClips recoverAndListClips(const std::filesystem::path& documents);

// Removes the clip's file (a symbolic link itself, not its target).
[[nodiscard]] platform::OptionalError deleteClip(const Clip& clip);

// The parts of one recording, oldest first, or a recording in one movie alone.
struct RecordingParts {
    std::vector<Clip> parts;  // never empty
    [[nodiscard]] const Clip& first() const { return parts.front(); }
    [[nodiscard]] std::int64_t bytes() const;
};

// The clips as recordings: the parts of each recording together in part order, each recording
// where its first part's date puts it, newest first (clips as clips() returns them). A clip that
// names no recording is a recording of its own.
[[nodiscard]] std::vector<RecordingParts> groupParts(const std::vector<Clip>& clips);

// What a part's file name says: the recording it belongs to and its number. A part is named
// "<recording UUID>.part<N>.mov" (in progress "….part<N>.partial.mov"), N from 1 without leading
// zeros; any other name is a recording in one movie.
struct PartName {
    std::string recording;
    int number = 0;
};
[[nodiscard]] std::optional<PartName> partName(const std::filesystem::path& file);

// The in-progress file of the first part of a new recording in parts: "<UUID>.part1.partial.mov".
[[nodiscard]] std::filesystem::path firstPartURL(const std::filesystem::path& folder);

// The in-progress file of the part after `previous` (an in-progress or finished part's file), in the
// same folder; the first part of a new recording when `previous` is no part.
[[nodiscard]] std::filesystem::path nextPartURL(const std::filesystem::path& previous);

// "<UUID>.partial.mov" in `folder`, with a new random upper-case UUID.
[[nodiscard]] std::filesystem::path inProgressURL(const std::filesystem::path& folder);

// "<folder>/<id>.mov" for "<folder>/<id>.partial.mov": the last two extensions stripped, ".mov" added.
[[nodiscard]] std::filesystem::path finishedURL(const std::filesystem::path& inProgress);

// "<folder>/<id>.damaged.mov" for "<folder>/<id>.partial.mov": where a damaged recording is kept.
[[nodiscard]] std::filesystem::path damagedURL(const std::filesystem::path& inProgress);

// A new random UUID (version 4) in its 36-character upper-case text form.
[[nodiscard]] std::string newUUIDString();

}  // namespace velvane::recordings
