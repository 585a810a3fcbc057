#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

#include "engine/video_mode.h"
#include "recordings/clip.h"

namespace velvane::state {

// A VideoMode as QML sees it.
class VideoModeValue {
    Q_GADGET
    Q_PROPERTY(int width READ width CONSTANT)
    Q_PROPERTY(int height READ height CONSTANT)
    Q_PROPERTY(int fps READ fps CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)  // the size's label

public:
    VideoModeValue() = default;
    explicit VideoModeValue(engine::VideoMode mode) : mode_(mode) {}
    [[nodiscard]] int width() const { return mode_.size.width; }
    [[nodiscard]] int height() const { return mode_.size.height; }
    [[nodiscard]] int fps() const { return mode_.fps; }
    [[nodiscard]] QString label() const { return QString::fromStdString(mode_.size.label()); }
    [[nodiscard]] engine::VideoMode mode() const { return mode_; }
    friend bool operator==(const VideoModeValue& a, const VideoModeValue& b) { return a.mode_ == b.mode_; }

private:
    engine::VideoMode mode_;
};

// A Clip as QML sees it.
class ClipValue {
    Q_GADGET
    Q_PROPERTY(QUrl url READ url CONSTANT)
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QDateTime date READ date CONSTANT)
    Q_PROPERTY(qint64 bytes READ bytes CONSTANT)
    // The recording this clip is a part of (empty for a recording in one movie) and its number.
    Q_PROPERTY(QString recording READ recording CONSTANT)
    Q_PROPERTY(int part READ part CONSTANT)

public:
    ClipValue() = default;
    explicit ClipValue(recordings::Clip clip) : clip_(std::move(clip)) {}
    [[nodiscard]] QUrl url() const;
    [[nodiscard]] QString path() const { return QString::fromStdString(clip_.url.string()); }
    // The distant past maps to 0001-01-01 00:00 UTC.
    [[nodiscard]] QDateTime date() const;
    [[nodiscard]] qint64 bytes() const { return clip_.bytes; }
    [[nodiscard]] QString recording() const { return QString::fromStdString(clip_.recording); }
    [[nodiscard]] int part() const { return clip_.part; }
    [[nodiscard]] const recordings::Clip& clip() const { return clip_; }
    friend bool operator==(const ClipValue& a, const ClipValue& b) { return a.clip_ == b.clip_; }

private:
    recordings::Clip clip_;
};

// Registers both value types by name with Qt's type system; call once before QML sees them.
void registerValueTypes();

}  // namespace velvane::state

Q_DECLARE_METATYPE(velvane::state::VideoModeValue)
Q_DECLARE_METATYPE(velvane::state::ClipValue)
