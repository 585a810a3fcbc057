#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velvane::platform {

// A value stored under a key of an error's user information. The movie output puts a Boolean
// under kRecordingSuccessfullyFinishedKey; anything else found there does not count as true.
using UserInfoValue = std::variant<bool, std::int64_t, std::string>;

// Set by a movie output that ended with an error but left a complete, playable file.
inline constexpr const char* kRecordingSuccessfullyFinishedKey = "RecordingSuccessfullyFinished";

// Every failure that crosses a layer travels as one of these values: the engine's own errors and
// the platform's errors alike. `description` is the user-facing text (shown verbatim).
struct Error {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    std::map<std::string, UserInfoValue> userInfo;

    [[nodiscard]] const std::string& localizedDescription() const { return description; }

    // True only when the successfully-finished entry holds the Boolean true.
    [[nodiscard]] bool recordingSuccessfullyFinished() const {
        const auto it = userInfo.find(kRecordingSuccessfullyFinishedKey);
        if (it == userInfo.end()) return false;
        const bool* flag = std::get_if<bool>(&it->second);
        return flag != nullptr && *flag;
    }

    friend bool operator==(const Error&, const Error&) = default;
};

// Common platform error domains.
inline constexpr const char* kFileErrorDomain = "velvane.file";
inline constexpr const char* kCaptureErrorDomain = "velvane.capture";  // the platform's capture errors

using OptionalError = std::optional<Error>;

// Either a value or an error.
template <class T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    [[nodiscard]] T& value() & { return std::get<0>(state_); }
    [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
    [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
    [[nodiscard]] const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

}  // namespace velvane::platform
