#pragma once

// What ffprobe reads from a movie file, for the media tests: the tracks as a player sees them.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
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

// Runs ffprobe on the file; countFrames also decodes every frame (slower, proves it decodes).
inline ProbedMovie probeMovie(const std::filesystem::path& file, bool countFrames = false) {
    ProbedMovie movie;
    QStringList args{"-v", "error", "-show_streams", "-show_format", "-of", "json"};
    if (countFrames) args << "-count_frames";
    args << QString::fromStdString(file.string());
    QProcess process;
    process.start("ffprobe", args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        movie.error = "ffprobe failed: " + process.readAllStandardError().toStdString();
        return movie;
    }
    movie.warnings = process.readAllStandardError().toStdString();
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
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

}  // namespace velvane::testing
