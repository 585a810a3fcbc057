#pragma once

// The recordings folder: "Recordings" in the application's private Documents directory. The folder's
// contents are the store; file names alone tell a finished recording from one in progress.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "recordings/clip.h"

namespace velvane::recordings {

// $XDG_DATA_HOME/velvane/Documents, or ~/.local/share/velvane/Documents when XDG_DATA_HOME is unset
// or not absolute.
[[nodiscard]] std::filesystem::path documentsDirectory();

// The Recordings folder inside `documents`, created (0700, with missing parents) when missing.
[[nodiscard]] platform::Result<std::filesystem::path> clipFolder(const std::filesystem::path& documents);

// The finished recordings in the folder, newest first. Never fails: failures yield fewer clips.
[[nodiscard]] std::vector<Clip> clips(const std::filesystem::path& documents);

// Orders clips by date, later first; equal dates keep their order, so undated clips come last
// in listing order. Used by clips().
void sortNewestFirst(std::vector<Clip>& clips);

// Removes the clip's file (a symbolic link itself, not its target).
[[nodiscard]] platform::OptionalError deleteClip(const Clip& clip);

// "<UUID>.partial.mov" in `folder`, with a new random upper-case UUID.
[[nodiscard]] std::filesystem::path inProgressURL(const std::filesystem::path& folder);

// "<folder>/<id>.mov" for "<folder>/<id>.partial.mov": the last two extensions stripped, ".mov" added.
[[nodiscard]] std::filesystem::path finishedURL(const std::filesystem::path& inProgress);

// A new random UUID (version 4) in its 36-character upper-case text form.
[[nodiscard]] std::string newUUIDString();

}  // namespace velvane::recordings
