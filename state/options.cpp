/*
 * Reads the recording options from an INI file once, at construction, and answers from memory
 * afterwards. A setter updates the member, writes and syncs the file, and only then emits its
 * signal, so a listener calling longRecording() gets the new value. Part length and cap are
 * checked against the same choice lists on loading and on setting, so longRecording() converts
 * them unchecked.
 */
#include "state/options.h"

#include <QStandardPaths>

namespace velvane::state {

namespace {
const QString kDimScreen = QStringLiteral("recording/dimScreen");
const QString kPartMinutes = QStringLiteral("recording/partMinutes");
const QString kKeepGiB = QStringLiteral("recording/keepGiB");

// A value from the file that is not one of the choices (edited by hand, or from another version)
// counts as the default rather than as a length or cap nobody picked.
int offered(const QVariant& stored, const QList<int>& choices) {
    bool ok = false;
    const int value = stored.toInt(&ok);
    // Text such as "abc" and an unlisted 7 both end as 0, which both lists must therefore keep
    // offering.
    return ok && choices.contains(value) ? value : 0;
}
}  // namespace

// settings_ must stay declared before the three values, whose initialisers read from it.
Options::Options(const QString& file, QObject* parent)
    : QObject(parent),
      settings_(file, QSettings::IniFormat),
      dimScreen_(settings_.value(kDimScreen, true).toBool()),
      partMinutes_(offered(settings_.value(kPartMinutes, 0), partMinuteChoices())),
      keepGiB_(offered(settings_.value(kKeepGiB, 0), keepGiBChoices())) {}

QString Options::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/velvane/velvane.conf");
}

QList<int> Options::partMinuteChoices() { return {0, 1, 5, 10, 30}; }

QList<int> Options::keepGiBChoices() { return {0, 1, 4, 16}; }

void Options::setDimScreen(bool dim) {
    if (dim == dimScreen_) return;
    dimScreen_ = dim;
    settings_.setValue(kDimScreen, dim);
    settings_.sync();
    emit dimScreenChanged();
}

void Options::setPartMinutes(int minutes) {
    if (minutes == partMinutes_ || !partMinuteChoices().contains(minutes)) return;
    partMinutes_ = minutes;
    settings_.setValue(kPartMinutes, minutes);
    settings_.sync();
    emit partMinutesChanged();
}

void Options::setKeepGiB(int gib) {
    if (gib == keepGiB_ || !keepGiBChoices().contains(gib)) return;
    keepGiB_ = gib;
    settings_.setValue(kKeepGiB, gib);
    settings_.sync();
    emit keepGiBChanged();
}

engine::LongRecording Options::longRecording() const {
    engine::LongRecording recording;
    if (partMinutes_ == 0) return recording;
    recording.partLength = std::chrono::minutes(partMinutes_);
    // Widened before the shift: 4 << 30 is 4294967296, too large for a 32-bit int.
    if (keepGiB_ > 0) recording.keepBytes = static_cast<std::uint64_t>(keepGiB_) << 30;
    return recording;
}

}  // namespace velvane::state
