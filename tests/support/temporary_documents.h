#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velvane::testsupport {

// Points XDG_DATA_HOME at a new empty temporary folder for its lifetime, so that the clip store
// (…/velvane/Documents/Recordings) is the test's own; restores the variable and removes the folder
// afterwards. One at a time per process.
class TemporaryDocuments {
public:
    TemporaryDocuments();
    ~TemporaryDocuments();
    TemporaryDocuments(const TemporaryDocuments&) = delete;
    TemporaryDocuments& operator=(const TemporaryDocuments&) = delete;

    [[nodiscard]] const std::filesystem::path& dataHome() const { return dataHome_; }
    // <dataHome>/velvane/Documents
    [[nodiscard]] std::filesystem::path documents() const { return dataHome_ / "velvane" / "Documents"; }
    // <documents>/Recordings, created when missing.
    [[nodiscard]] std::filesystem::path recordings() const;

    // Writes a finished recording ("<name>.mov", `bytes` bytes) into the Recordings folder.
    std::filesystem::path addClip(const std::string& name, std::size_t bytes = 16) const;

private:
    std::filesystem::path dataHome_;
    std::optional<std::string> previous_;
    std::optional<std::string> previousCache_;
};

}  // namespace velvane::testsupport
