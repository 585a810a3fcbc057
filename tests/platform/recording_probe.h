#pragma once

// What ffprobe reads from a movie file, for the media tests: the tracks as a player sees them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velvane::testing {

struct ProbedStream {
    std::string type;  // "video" or "audio"
    std::string codec;
    int width = 0;
    int height = 0;
    std::string frameRate;  // r_frame_rate, e.g. "30/1"
    std::string averageFrameRate;
    double duration = 0;
    long frames = 0;         // nb_frames from the container
    long decodedFrames = -1; // nb_read_frames when counted
    std::optional<double> rotation;  // display matrix rotation, degrees (ffmpeg's sign)
};

struct ProbedMovie {
    bool ok = false;
    std::string error;
    std::string formatName;
    std::string warnings;  // what ffprobe said on its error output although it succeeded
    double duration = 0;
    std::vector<ProbedStream> streams;

    // The first stream of a type, as a copy (absent when there is none).
    [[nodiscard]] std::optional<ProbedStream> stream(const std::string& type) const {
        for (const auto& s : streams) {
            if (s.type == type) return s;
        }
        return std::nullopt;
    }
    [[nodiscard]] int count(const std::string& type) const {
        int n = 0;
        for (const auto& s : streams) n += s.type == type ? 1 : 0;
        return n;
    }
};

struct ProgramOutput {
    bool exited = false;  // on its own, within the limit
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program found on the PATH and collects what it prints, for at most `limit` (then it is
// killed). Started with posix_spawn, not QProcess: QProcess forks, and ThreadSanitizer does not
// follow a fork from a process that runs threads (its later reports are wrong).
inline ProgramOutput runTool(const std::vector<std::string>& argv, std::chrono::seconds limit) {
    ProgramOutput result;
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copies open across exec; the pipes themselves close.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    if (spawned != 0) {
        ::close(fds[0].fd);
        ::close(fds[1].fd);
        return result;
    }
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        if (::poll(fds, 2, static_cast<int>(left)) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[16384];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;  // poll skips it from now on
                --open;
            }
        }
    }
    for (const pollfd& f : fds) {
        if (f.fd >= 0) ::close(f.fd);
    }
    if (open > 0) ::kill(pid, SIGKILL);  // out of time
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exited = open == 0 && WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs ffprobe on the file; countFrames also decodes every frame (slower, proves it decodes).
inline ProbedMovie probeMovie(const std::filesystem::path& file, bool countFrames = false) {
    ProbedMovie movie;
    std::vector<std::string> args{"ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json"};
    if (countFrames) args.emplace_back("-count_frames");
    args.push_back(file.string());
    const ProgramOutput run = runTool(args, std::chrono::seconds(60));
    if (!run.exited || run.exitCode != 0) {
        movie.error = "ffprobe failed: " + run.err;
        return movie;
    }
    movie.warnings = run.err;
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    const QJsonObject format = root.value("format").toObject();
    movie.formatName = format.value("format_name").toString().toStdString();
    movie.duration = format.value("duration").toString().toDouble();
    for (const auto& value : root.value("streams").toArray()) {
        const QJsonObject s = value.toObject();
        ProbedStream stream;
        stream.type = s.value("codec_type").toString().toStdString();
        stream.codec = s.value("codec_name").toString().toStdString();
        stream.width = s.value("width").toInt();
        stream.height = s.value("height").toInt();
        stream.frameRate = s.value("r_frame_rate").toString().toStdString();
        stream.averageFrameRate = s.value("avg_frame_rate").toString().toStdString();
        stream.duration = s.value("duration").toString().toDouble();
        stream.frames = s.value("nb_frames").toString().toLong();
        if (s.contains("nb_read_frames")) stream.decodedFrames = s.value("nb_read_frames").toString().toLong();
        for (const auto& side : s.value("side_data_list").toArray()) {
            const QJsonObject data = side.toObject();
            if (data.contains("rotation")) stream.rotation = data.value("rotation").toDouble();
        }
        movie.streams.push_back(stream);
    }
    movie.ok = true;
    return movie;
}

// One sample of a stream as a player reads it.
struct ProbedPacket {
    double time = 0;  // presentation time, seconds
    double duration = 0;
    bool key = false;
};

// The samples of one stream ("v:0", "a:0"), in file order; empty when ffprobe cannot read them.
inline std::vector<ProbedPacket> probePackets(const std::filesystem::path& file, const std::string& stream) {
    const ProgramOutput run = runTool({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                       "packet=pts_time,duration_time,flags", "-of", "csv=p=0", file.string()},
                                      std::chrono::seconds(60));
    std::vector<ProbedPacket> packets;
    if (!run.exited || run.exitCode != 0) return packets;
    for (const QString& line : QString::fromStdString(run.out).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(',');
        if (fields.size() < 3) continue;
        packets.push_back({fields[0].toDouble(), fields[1].toDouble(), fields[2].startsWith('K')});
    }
    return packets;
}

// The longest stretch of the video without a key frame, in seconds: between two key frames, or from
// the last one to the end of the video. Read as a player reads it (the key-frame table of a finished
// movie, the samples' flags in the fragments of one cut off); negative when ffprobe cannot read it.
inline double longestKeyFrameGap(const std::filesystem::path& file) {
    const ProgramOutput run = runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "packet=pts_time,duration_time,flags", "-of", "csv=p=0", file.string()},
                                      std::chrono::seconds(60));
    if (!run.exited || run.exitCode != 0) return -1;
    std::vector<double> keys;
    std::optional<double> start;
    double end = 0;
    for (const QString& line : QString::fromStdString(run.out).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(',');
        if (fields.size() < 3) continue;
        const double time = fields[0].toDouble();
        start = std::min(start.value_or(time), time);
        end = std::max(end, time + fields[1].toDouble());
        if (fields[2].startsWith('K')) keys.push_back(time);
    }
    if (keys.empty()) return -1;
    std::sort(keys.begin(), keys.end());
    keys.push_back(end);
    double longest = keys.front() - *start;  // the first picture must be one
    for (std::size_t i = 1; i < keys.size(); ++i) longest = std::max(longest, keys[i] - keys[i - 1]);
    return longest;
}

}  // namespace velvane::testing
