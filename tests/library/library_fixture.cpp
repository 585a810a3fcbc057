/*
 * Gives screen tests a small world to act on. Helpers fill temporary documents folders with clip
 * files and movies, and TestRecorder reads the same Recordings subfolder back through the clip
 * store and publishes it as a list. For links, a shell script put first on PATH shares two small
 * files with the C++ side: it appends to one what it was asked to open, and reads its exit status
 * from the other. The remaining helpers observe the process itself: GStreamer objects, memory,
 * threads, language and accessibility roles. Object counts need startGstObjectCount() before
 * gstObjectsSinceStart().
 */
#include "tests/library/library_fixture.h"

#include "recordings/clip_cache.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQmlEngine>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QThread>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <span>

#include <gst/gst.h>

#include "platform/gst/gst_ref.h"
#include "platform/movie/mov_atoms.h"
#include "recordings/clip_store.h"
#include "state/qml_values.h"
#include "tests/support/test_movie.h"
#include "ui/privacy/info_dictionary.h"

namespace velvane::library_test {

namespace {

QString recordingsFolder(const QString& documents) { return QDir(documents).filePath(QStringLiteral("Recordings")); }

std::optional<struct statx_timestamp> creationDate(const QString& path) {
    struct statx info {};
    // The call can succeed on a file system that keeps no creation dates, so the returned mask has
    // to be checked too. A symbolic link is dated itself, not its target.
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0 ||
        (info.stx_mask & STATX_BTIME) == 0) {
        return std::nullopt;
    }
    return info.stx_btime;
}

// Strictly later: nanoseconds count only when the seconds are equal, so 11 s + 5 ns is later than
// 10 s + 900 ns. Equal stamps give false, which keeps the wait below going.
bool isLater(const struct statx_timestamp& a, const struct statx_timestamp& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// File systems stamp new files from a coarse clock, so files made in quick succession can share
// one creation date, and then the list keeps them in the folder's order, not the order they were
// made. Returns once a file made next would be dated after `path` (at once where creation dates
// are not kept); false when the clock has not moved within two seconds.
bool waitForLaterCreationDates(const QString& path) {
    const auto made = creationDate(path);
    if (!made) return true;
    // The probe lies beside the file, so its date comes from the same file system and clock.
    const QString probe = path + QStringLiteral(".probe");
    QDeadlineTimer deadline(2000);
    while (!deadline.hasExpired()) {
        QFile file(probe);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        file.close();
        const auto next = creationDate(probe);
        // Removed on every round because only a new file gets a new creation date; truncating an
        // existing probe would keep its first one.
        QFile::remove(probe);
        if (!next || isLater(*next, *made)) return true;
        QThread::msleep(1);
    }
    return false;
}

// Sets or clears the immutable flag: even the superuser can then neither add nor remove entries.
bool setImmutable(const QString& folder, bool immutable) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    // The flags are read first and written back with one bit changed, so the folder's other
    // attributes survive. Either step fails where the file system has no such flags, and setting
    // the immutable one needs a privilege ordinary users lack.
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

void TestRecorder::reloadClips() {
    QVariantList list;
    for (const recordings::Clip& clip : recordings::clips(QFile::encodeName(documents_).toStdString())) {
        list.append(QVariant::fromValue(state::ClipValue(clip)));
    }
    clips_ = list;
    // Raised before the signal because clipsChanged also announces `reloads`; a binding woken by
    // it must see the new count.
    ++reloads_;
    emit clipsChanged();
}

LibraryFixture::LibraryFixture(QObject* parent) : QObject(parent) {
    // An "xdg-open" of the test's own, found first on PATH by the screens' opener.
    const QDir dir(opener_.path());
    QFile program(dir.filePath(QStringLiteral("xdg-open")));
    if (program.open(QIODevice::WriteOnly)) {
        const QByteArray folder = QFile::encodeName(dir.path());
        // The script looks up its status on each run, so setOpenerStatus() takes effect without
        // rewriting it. With no status file, cat fails and the fallback 0 means success. One line
        // is appended per run, which openedLinks() later splits.
        program.write("#!/bin/sh\n"
                      "printf '%s\\n' \"$1\" >> '" + folder + "/opened'\n"
                      "status=$(cat '" + folder + "/status' 2>/dev/null || echo 0)\n"
                      "[ \"$status\" = 0 ] || echo \"xdg-open: no method available for opening '$1'\" >&2\n"
                      "exit \"$status\"\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Prepended rather than replaced: the first match wins, while the script still finds cat in
    // the folders that follow.
    qputenv("PATH", QFile::encodeName(dir.path()) + ':' + qgetenv("PATH"));
}

LibraryFixture::~LibraryFixture() {
    for (const QString& documents : protected_) releaseFolder(documents);
}

QString LibraryFixture::newDocuments() {
    auto folder = std::make_unique<QTemporaryDir>();
    const QString path = folder->path();
    // The fixture keeps the QTemporaryDir, whose destructor deletes the folder; left in the local
    // variable, it would take the folder away just as the caller receives its path.
    folders_.push_back(std::move(folder));
    return path;
}

QString LibraryFixture::writeClipFile(const QString& documents, const QString& name, qint64 bytes) {
    QDir().mkpath(recordingsFolder(documents));
    const QString path = QDir(recordingsFolder(documents)).filePath(name);
    QFile file(path);
    // Resizing the empty file sets its length without writing data, so a clip can look large and
    // take up little disk space.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(bytes)) return {};
    file.close();
    // Waiting after the write, not before, means that whatever file comes next is dated later. If
    // the clock does not move in time the result is an empty path, though the file stays.
    if (!waitForLaterCreationDates(path)) return {};
    return path;
}

QStringList LibraryFixture::cacheEntries() const {
    return QDir(QString::fromStdString(recordings::clipCacheFolder().string())).entryList(QDir::Files, QDir::Name);
}

void LibraryFixture::clearCache() const {
    // Takes away the folder as well as its files; cacheEntries() gives an empty list for a folder
    // that does not exist.
    QDir(QString::fromStdString(recordings::clipCacheFolder().string())).removeRecursively();
}

QString LibraryFixture::recordMovie(const QString& documents, const QString& name, int seconds, int width,
                                    int height, bool sound) {
    QDir().mkpath(recordingsFolder(documents));
    const QString path = QDir(recordingsFolder(documents)).filePath(name);
    // Length is given in frames at 30 per second, so 2 seconds become 60 frames.
    const testsupport::TestMovie movie{.frames = seconds * 30, .width = width, .height = height, .sound = sound};
    if (!testsupport::makeTestMovie(QFile::encodeName(path).toStdString(), movie)) return {};
    return path;
}

bool LibraryFixture::rotateMovie(const QString& path, int degrees) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    // A view into the buffer of `bytes`, not a copy: the patch made through it is what gets
    // written back. `bytes` must not be resized while the view is in use.
    const std::span<std::uint8_t> all(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    const auto moov = platform::mov::findAtom(all, platform::mov::fourcc("moov"));
    if (!moov || !platform::mov::setVideoRotation(platform::mov::wholeOf(all, *moov), degrees)) return false;
    // Reading left the position at the end, so without the seek the patched movie would be
    // appended to the old one. The patch works within a fixed span and cannot change the length,
    // so nothing needs cutting off.
    return file.seek(0) && file.write(bytes) == bytes.size();
}

bool LibraryFixture::truncateFile(const QString& path, qint64 bytes) const {
    QFile file(path);
    // A length beyond the present size would extend the file with zeros instead of cutting it.
    return file.exists() && file.resize(bytes);
}

bool LibraryFixture::sameContents(const QString& first, const QString& second) const {
    QFile a(first);
    QFile b(second);
    return a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();
}

qint64 LibraryFixture::fileSize(const QString& path) const {
    const QFileInfo info(path);
    // A folder also gives -1, while 0 means an empty file.
    return info.isFile() ? info.size() : -1;
}

bool LibraryFixture::exists(const QString& path) const { return QFile::exists(path); }

bool LibraryFixture::makeFolder(const QString& path) const { return QDir().mkpath(path); }

bool LibraryFixture::hasCreationDate(const QString& path) const { return creationDate(path).has_value(); }

// Files go by the first call and empty folders by the second; a folder with entries in it stays,
// and the result is false.
bool LibraryFixture::removeFile(const QString& path) const { return QFile::remove(path) || QDir().rmdir(path); }

bool LibraryFixture::protectFolder(const QString& documents) {
    const QString folder = recordingsFolder(documents);
    // The superuser ignores permissions but not the immutable flag; anyone else is stopped by
    // taking away the folder's write permission.
    if (!setImmutable(folder, true)) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    protected_.append(documents);
    // Proof that the folder refuses changes: a new entry cannot be made in it.
    QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
    // Opening succeeds when neither measure held, for example for the superuser on a file system
    // without the immutable flag. The probe is then removed, so that it does not stay behind as an
    // entry in Recordings.
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        releaseFolder(documents);
        return false;
    }
    return true;
}

void LibraryFixture::releaseFolder(const QString& documents) {
    // Both measures are undone without asking which one was used. The flag has to go first, since
    // permissions of an immutable folder cannot be changed.
    setImmutable(recordingsFolder(documents), false);
    QFile::setPermissions(recordingsFolder(documents), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    protected_.removeAll(documents);
}

void LibraryFixture::useInfoDictionary(const QVariantMap& entries) {
    // Each call gets a folder of its own, so an earlier dictionary is not overwritten and the
    // variable takes a new value.
    const QString path = QDir(newDocuments()).filePath(QStringLiteral("Info.json"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(QJsonDocument(QJsonObject::fromVariantMap(entries)).toJson());
    qputenv(privacy::kInfoFileVariable, QFile::encodeName(path));
}

QStringList LibraryFixture::openedLinks() const {
    QFile file(QDir(opener_.path()).filePath(QStringLiteral("opened")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The last line break leaves an empty piece, which is skipped: "a\nb\n" gives two links. The
    // opener is a separate process and its runs emit no signal here, so callers have to read again
    // to see new links.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void LibraryFixture::clearOpenedLinks() {
    QFile::remove(QDir(opener_.path()).filePath(QStringLiteral("opened")));
    emit openedLinksChanged();
}

void LibraryFixture::setOpenerStatus(int status) {
    QFile file(QDir(opener_.path()).filePath(QStringLiteral("status")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QByteArray::number(status));
}

namespace {

// The leaks tracer, when GST_TRACERS has it; a new reference.
platform::gst::Ref<GstObject> leaksTracer() {
    const auto tracers = platform::gst::ObjectListRef::adopt(gst_tracing_get_active_tracers());
    for (GList* t = tracers.get(); t != nullptr; t = t->next) {
        if (g_str_equal(G_OBJECT_TYPE_NAME(t->data), "GstLeaksTracer")) {
            // Adopting the list means its references go when it does, so the tracer needs one of
            // its own to outlive this function.
            return platform::gst::Ref<GstObject>::retain(static_cast<GstObject*>(t->data));
        }
    }
    return {};
}

// Adds `step` per listed object, under its type and under "total". Three pads created (step 1) and
// one removed (step -1) leave 2 in both. A missing list counts as empty, and an entry without a
// type name changes neither number.
void countTypes(const GstStructure* checkpoint, const char* field, int step, QVariantMap& counts) {
    const GValue* list = gst_structure_get_value(checkpoint, field);
    const guint size = list != nullptr ? gst_value_list_get_size(list) : 0;
    for (guint i = 0; i < size; ++i) {
        const GstStructure* entry = gst_value_get_structure(gst_value_list_get_value(list, i));
        const char* type = entry != nullptr ? gst_structure_get_string(entry, "type-name") : nullptr;
        if (type == nullptr) continue;
        const QString key = QString::fromLatin1(type);
        counts[key] = counts.value(key).toInt() + step;
        counts[QStringLiteral("total")] = counts.value(QStringLiteral("total")).toInt() + step;
    }
}

}  // namespace

// The tracer's activity checkpoints list the objects made and the objects gone since the last
// one (its list of live objects is meant for the end of a program only: it takes their references).
bool LibraryFixture::startGstObjectCount() {
    const auto tracer = leaksTracer();
    if (!tracer) return false;
    if (!counting_) {
        g_signal_emit_by_name(tracer.get(), "activity-start-tracking");
        counting_ = true;
        return true;
    }
    GstStructure* checkpoint = nullptr;  // counting already: a checkpoint starts afresh
    g_signal_emit_by_name(tracer.get(), "activity-get-checkpoint", &checkpoint);
    platform::gst::StructureRef::adopt(checkpoint).reset();
    return true;
}

QVariantMap LibraryFixture::gstObjectsSinceStart() const {
    QVariantMap counts;
    const auto tracer = leaksTracer();
    if (!tracer) return counts;
    GstStructure* raw = nullptr;
    // Fetching a checkpoint also begins the next one, so a second call reports changes since the
    // first call, not since the start.
    g_signal_emit_by_name(tracer.get(), "activity-get-checkpoint", &raw);
    const auto checkpoint = platform::gst::StructureRef::adopt(raw);
    if (!checkpoint) return counts;
    // Set before counting, so a quiet period gives a total of 0 and differs from the empty map
    // that means no count was possible.
    counts[QStringLiteral("total")] = 0;
    countTypes(checkpoint.get(), "objects-created-list", 1, counts);
    countTypes(checkpoint.get(), "objects-removed-list", -1, counts);
    return counts;
}

double LibraryFixture::residentMegabytes() const {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2) return -1;
    // The second field is resident memory in pages: 25600 pages of 4096 bytes give about 104.9, a
    // megabyte being a million bytes here.
    return static_cast<double>(fields[1].toLongLong()) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

QStringList LibraryFixture::threadNames() const {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    QStringList names;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // A thread that ended between the listing and the read is simply not counted.
        if (comm.open(QIODevice::ReadOnly)) names.append(QString::fromUtf8(comm.readAll().trimmed()));
    }
    // The listing follows thread ids, which differ between runs; sorting makes two results
    // comparable. Equal names are kept, so the list's length is the number of threads read.
    names.sort();
    return names;
}

bool LibraryFixture::useLanguage(const QString& language) {
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    // English is the language of the source texts and needs no translator. For a language that
    // fails to load, the previous translator is already gone, so texts fall back to the source
    // while the default locale stays as it was.
    bool ok = language == QLatin1String("en");
    if (!ok) {
        auto translator = std::make_unique<QTranslator>();
        ok = translator->load(QStringLiteral("velvane_") + language, QStringLiteral(VELVANE_TRANSLATIONS_DIR));
        if (ok) {
            QCoreApplication::installTranslator(translator.get());
            // Installing does not pass ownership, so the translator has to be kept here for as
            // long as it is in use.
            translator_ = std::move(translator);
        }
    }
    // Dates and numbers as in that language's country, as the application takes them from the system.
    if (ok) QLocale::setDefault(QLocale(language == QLatin1String("en") ? QStringLiteral("en_US") : language));
    // Bindings are evaluated again only after translator and locale are both in place. There is no
    // engine when the fixture was not created from QML.
    if (QQmlEngine* engine = qmlEngine(this)) engine->retranslate();
    return ok;
}

int LibraryFixture::accessibleRole(QObject* item) const {
    // Qt owns the returned interface, so it is not deleted here. An object without one gives -1,
    // which is no role.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    return accessible != nullptr ? static_cast<int>(accessible->role()) : -1;
}

}  // namespace velvane::library_test
