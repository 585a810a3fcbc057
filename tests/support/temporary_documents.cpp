/*
 * Points the XDG data and cache variables at a fresh temporary folder while an object lives, then
 * restores both and deletes the folder.
 */
#include "tests/support/temporary_documents.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace velvane::testsupport {

TemporaryDocuments::TemporaryDocuments() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) previous_ = old;
    std::string pattern = (std::filesystem::temp_directory_path() / "velvane-test-XXXXXX").string();
    // mkdtemp fills in the X's in place; throwing before any setenv leaves the environment
    // unchanged.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    dataHome_ = pattern;
    ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
    // The clip cache too: nothing a test does reaches the user's own.
    if (const char* old = std::getenv("XDG_CACHE_HOME")) previousCache_ = old;
    ::setenv("XDG_CACHE_HOME", (dataHome_ / "cache").c_str(), 1);
}

TemporaryDocuments::~TemporaryDocuments() {
    // An empty optional means the variable was unset, which differs from set but empty.
    if (previous_) {
        ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    if (previousCache_) {
        ::setenv("XDG_CACHE_HOME", previousCache_->c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
    // With an error_code, a failed removal doesn't throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dataHome_, ignored);
}

std::filesystem::path TemporaryDocuments::recordings() const {
    const std::filesystem::path folder = documents() / "Recordings";
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path TemporaryDocuments::addClip(const std::string& name, std::size_t bytes) const {
    const std::filesystem::path file = recordings() / (name + ".mov");
    // Truncates an existing clip of that name; the stream closes on return, so the caller finds
    // all bytes written.
    std::ofstream out(file, std::ios::binary);
    out << std::string(bytes, 'x');
    return file;
}

}  // namespace velvane::testsupport
