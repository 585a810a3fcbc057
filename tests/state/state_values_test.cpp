// The recorder state as QML sees it: notifications on every assignment, the published properties in
// their Qt form, the QML entry points, and the value types for modes and clips.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QVariantMap>
#include <chrono>

#include "state/options.h"
#include "state/qml_values.h"
#include "state/session_handle.h"
#include "tests/state/state_test_support.h"

namespace velvane::statetest {
namespace {

using state::ClipValue;
using state::RecorderState;
using state::VideoModeValue;

class StateValuesTest : public RecorderTest {};

// The setters must emit even when the value stays the same, so the counts below equal the number
// of assignments, not of changes.
TEST_F(StateValuesTest, EveryAssignmentNotifiesEvenWithoutChange) {
    auto& state = ready();
    // Created after ready(), so the signals emitted while the state was being prepared are not
    // counted.
    Notifications notes(state);

    state.setSound(false);
    state.setSound(false);
    state.setRecordingError(std::nullopt);
    state.setClips(state.clips());
    EXPECT_EQ(notes["sound"], 2);
    EXPECT_EQ(notes["recordingError"], 1);
    EXPECT_EQ(notes["clips"], 1);

    // Choosing the selected mode again assigns the same selection, configuring twice and the same
    // previewReady and (empty) message.
    state.choose(*state.selection());
    drain();
    EXPECT_EQ(notes["selection"], 1);
    EXPECT_EQ(notes["configuring"], 2);
    EXPECT_EQ(notes["previewReady"], 1);
    EXPECT_EQ(notes["message"], 1);
    // Reconfiguring for a mode must leave the recording cycle alone, so phase is not even
    // reassigned.
    EXPECT_EQ(notes["phase"], 0);
}

TEST_F(StateValuesTest, PublishedPropertiesInQtForm) {
    auto& state = ready();

    EXPECT_EQ(state.property("phase").value<RecorderState::Phase>(), Phase::Ready);
    // QML sees the Position enum of RecorderState, while the C++ getter position() returns
    // platform::CameraPosition.
    EXPECT_EQ(state.property("position").value<RecorderState::Position>(), RecorderState::Position::Back);
    const QVariantList modes = state.property("modes").toList();
    ASSERT_EQ(modes.size(), 6);
    EXPECT_EQ(modes.front().value<VideoModeValue>().mode(), k720p30);
    EXPECT_EQ(modes.back().value<VideoModeValue>().mode(), k4k60);
    const auto selection = state.property("selection").value<VideoModeValue>();
    EXPECT_EQ(selection.width(), 1920);
    EXPECT_EQ(selection.height(), 1080);
    EXPECT_EQ(selection.fps(), 30);
    // A label is normally the size with a multiplication sign; 3840 by 2160 gets a name instead,
    // as the next check shows.
    EXPECT_EQ(selection.label(), QString::fromUtf8("1920 \u00D7 1080"));
    EXPECT_EQ(VideoModeValue(k4k30).label(), QString::fromUtf8("4K UHD"));
    EXPECT_TRUE(state.property("previewReady").toBool());
    EXPECT_FALSE(state.property("configuring").toBool());
    EXPECT_TRUE(state.property("message").toString().isEmpty());
    EXPECT_TRUE(state.property("recordingError").isNull());

    // The session crosses into QML as a plain QObject pointer. The cast gives null if the object
    // is of another type, and the assertion stops the test before it is dereferenced.
    auto* handle = qobject_cast<state::SessionHandle*>(state.property("session").value<QObject*>());
    ASSERT_NE(handle, nullptr);
    // Compares addresses: the handle must refer to the platform's own session, not to another one
    // in an equal state.
    EXPECT_EQ(&handle->session(), &session());
}

TEST_F(StateValuesTest, AbsentSelectionIsNull) {
    // Cameras are present but ready() is not used, so the empty values come from the state's
    // initial condition and not from a lack of devices.
    world.addStandardCameras();
    auto& state = world.makeState();
    EXPECT_TRUE(state.property("selection").isNull());
    EXPECT_TRUE(state.property("modes").toList().isEmpty());
}

TEST_F(StateValuesTest, WritablePropertiesFromQml) {
    auto& state = ready();
    Notifications notes(state);

    ASSERT_TRUE(state.setProperty("sound", true));
    EXPECT_TRUE(state.sound());

    // The property takes a plain string although the C++ value is optional; a null QVariant is the
    // form that clears it.
    ASSERT_TRUE(state.setProperty("recordingError", QString::fromUtf8("Disk full")));
    EXPECT_EQ(state.recordingError(), QString::fromUtf8("Disk full"));
    EXPECT_EQ(state.property("recordingError").toString(), QString::fromUtf8("Disk full"));
    ASSERT_TRUE(state.setProperty("recordingError", QVariant()));  // the alert's OK button
    EXPECT_FALSE(state.recordingError().has_value());
    // One notification for setting the text and one for clearing it.
    EXPECT_EQ(notes["recordingError"], 2);
}

TEST_F(StateValuesTest, QmlEntryPointsReachTheOperations) {
    auto& state = ready();

    // Wrapped twice on purpose: the method's parameter is a QVariant, and the mode travels inside
    // it. The lookup by name happens at run time, so a renamed method fails here rather than at
    // compile time.
    ASSERT_TRUE(QMetaObject::invokeMethod(&state, "chooseMode", Q_ARG(QVariant, QVariant::fromValue(VideoModeValue(k4k60)))));
    drain();
    EXPECT_EQ(state.selection(), k4k60);
    EXPECT_TRUE(state.previewReady());

    // The same entry point also accepts a map with width, height and fps, the form a JavaScript
    // object takes.
    state.chooseMode(QVariantMap{{"width", 1280}, {"height", 720}, {"fps", 60}});
    drain();
    EXPECT_EQ(state.selection(), k720p60);

    state.selectCameraAt(RecorderState::Position::Front);
    drain();
    EXPECT_EQ(state.position(), platform::CameraPosition::front);
    EXPECT_EQ(state.property("position").value<RecorderState::Position>(), RecorderState::Position::Front);

    ASSERT_TRUE(QMetaObject::invokeMethod(&state, "recordAsync"));
    // Checked before drain(): the phase has to leave Ready within the call itself, not once the
    // queued work has run.
    EXPECT_EQ(state.phase(), Phase::Starting);
    drain();
    // No start has been delivered, so this stop arrives while the phase is still Starting and must
    // lead straight to Saving.
    ASSERT_TRUE(QMetaObject::invokeMethod(&state, "stopRecording", Q_ARG(bool, true)));
    EXPECT_EQ(state.phase(), Phase::Saving);
    // Counts tasks begun, ended or not, so it shows that stopping with true started exactly one.
    EXPECT_EQ(world.fakes.backgroundTasks.tasks.size(), 1u);
    finishRecording();

    world.documents.addClip("33333333-3333-4333-8333-333333333333");
    ASSERT_TRUE(QMetaObject::invokeMethod(&state, "reloadClips"));
    EXPECT_EQ(state.clips().size(), 2u);
}

TEST(ClipValueTest, UrlIsAFileUrlOfThePath) {
    // The space in the file name checks that the path survives the trip into a URL and back
    // unchanged.
    const ClipValue clip(recordings::Clip{"/home/u/.local/share/velvane/Documents/Recordings/A B.mov", {}, 5});
    EXPECT_TRUE(clip.url().isLocalFile());
    EXPECT_EQ(clip.url().toLocalFile(), QString::fromUtf8("/home/u/.local/share/velvane/Documents/Recordings/A B.mov"));
    EXPECT_EQ(clip.path(), clip.url().toLocalFile());
    EXPECT_EQ(clip.bytes(), 5);
}

TEST(ClipValueTest, DatesInUtc) {
    using std::chrono::milliseconds;
    using std::chrono::nanoseconds;
    using recordings::ClipDate;

    const ClipValue distant(recordings::Clip{"/a.mov", recordings::kDistantPast, 0});
    EXPECT_EQ(distant.date(), QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()));
    EXPECT_TRUE(distant.date().isValid());

    // 2024-03-01 12:34:56.789 UTC, with sub-millisecond digits dropped.
    const ClipValue recent(recordings::Clip{"/b.mov", ClipDate(nanoseconds(1709296496789123456)), 0});
    // 1709296496789123456 ns is 1709296496789 ms with 123456 ns left over, which a QDateTime can't
    // hold.
    EXPECT_EQ(recent.date(), QDateTime(QDate(2024, 3, 1), QTime(12, 34, 56, 789), QTimeZone::utc()));

    // Before 1970 the fraction rounds down, not towards 1970.
    const ClipValue early(recordings::Clip{"/c.mov", ClipDate(nanoseconds(-1500000)), 0});
    // -1500000 ns is -1.5 ms. Rounding down gives -2, while plain integer division would cut it to
    // -1.
    EXPECT_EQ(early.date().toMSecsSinceEpoch(), -2);
}

TEST(ValueTypesTest, RegisteredByName) {
    // Has to come first, because QMetaType::fromName finds only types that are already registered.
    state::registerValueTypes();
    EXPECT_TRUE(QMetaType::fromName("VideoModeValue").isValid());
    EXPECT_TRUE(QMetaType::fromName("ClipValue").isValid());
    // QVariant compares the values it holds, so two separately made but equal modes must count as
    // equal.
    EXPECT_EQ(QVariant::fromValue(VideoModeValue(k720p30)), QVariant::fromValue(VideoModeValue(k720p30)));
    EXPECT_NE(QVariant::fromValue(VideoModeValue(k720p30)), QVariant::fromValue(VideoModeValue(k720p60)));
}

// MARK: the user's options

TEST(OptionsTest, DimScreenIsOnByDefaultAndRemembered) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("velvane/velvane.conf"));
    {
        state::Options options(file);
        EXPECT_TRUE(options.dimScreen());
        int changes = 0;
        QObject::connect(&options, &state::Options::dimScreenChanged, [&] { ++changes; });
        options.setDimScreen(false);
        // Unlike the recorder state's setters, this one stays silent when the value is unchanged,
        // so two calls give one change.
        options.setDimScreen(false);
        EXPECT_EQ(changes, 1);
    }
    // A new object on the same file plays the part of the next launch; the first one was destroyed
    // at the end of its scope.
    EXPECT_FALSE(state::Options(file).dimScreen()) << "remembered across launches";
    state::Options(file).setDimScreen(true);
    EXPECT_TRUE(state::Options(file).dimScreen());
}

TEST(OptionsTest, PartsAndTheirCapAreOffByDefaultAndRemembered) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("velvane/velvane.conf"));
    {
        state::Options options(file);
        EXPECT_EQ(options.partMinutes(), 0);
        EXPECT_EQ(options.keepGiB(), 0);
        EXPECT_EQ(options.longRecording(), engine::LongRecording{}) << "one movie, nothing deleted";
        options.setKeepGiB(4);
        EXPECT_EQ(options.longRecording(), engine::LongRecording{}) << "a cap means nothing without parts";
        // 7 and 3 are not among the choices, so both calls leave the earlier values, 0 and 4, in
        // place.
        options.setPartMinutes(7);
        options.setKeepGiB(3);
        EXPECT_EQ(options.partMinutes(), 0) << "only the lengths offered";
        EXPECT_EQ(options.keepGiB(), 4) << "only the caps offered";
        options.setPartMinutes(10);
    }
    const state::Options again(file);
    EXPECT_EQ(again.partMinutes(), 10) << "remembered across launches";
    EXPECT_EQ(again.keepGiB(), 4);
    // 4 shifted left by 30 is 4294967296 bytes. The 64-bit type is needed because the result
    // doesn't fit in 32 bits.
    EXPECT_EQ(again.longRecording(),
              (engine::LongRecording{std::chrono::minutes(10), std::uint64_t{4} << 30}));  // GiB, as on the command line

    // A hand-edited value that is not offered counts as the default.
    {
        // The inner scope destroys the QSettings, which writes its pending changes, before Options
        // reads the file.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("recording/partMinutes"), 2);
        settings.setValue(QStringLiteral("recording/keepGiB"), QStringLiteral("lots"));
    }
    // A number that is not offered and a text that is no number end the same way: no parts and no
    // cap.
    EXPECT_EQ(state::Options(file).longRecording(), engine::LongRecording{});
}

TEST(OptionsTest, LiveInTheConfigurationFolder) {
    QTemporaryDir dir;
    // The variable belongs to the whole process, so it is removed again below. EXPECT_EQ carries
    // on after a failure, so the removal still runs.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    EXPECT_EQ(state::Options::defaultFile(), dir.path() + QStringLiteral("/velvane/velvane.conf"));
    qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace velvane::statetest
