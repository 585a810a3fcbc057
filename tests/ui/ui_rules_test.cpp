// The screens' rules outside Qt Quick: the setup screen's lists and size-change rule, the
// preview's rotation rule and attachment, the scene phase, and the shipped translations.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTranslator>
#include <QXmlStreamReader>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "state/session_handle.h"
#include "ui/app/scene_phase.h"
#include "ui/app/screen_types.h"
#include "ui/recorder/camera_preview_bridge.h"
#include "ui/recorder/elapsed_text.h"
#include "ui/recorder/mode_lists.h"
#include "ui/recorder/preview_rotation.h"

namespace velvane::ui {
namespace {

using engine::VideoMode;
using engine::VideoSize;

constexpr VideoSize k720{1280, 720};
constexpr VideoSize k1080{1920, 1080};
constexpr VideoSize k4K{3840, 2160};

// The example catalogue: 720p at 30 and 60, 1080p at 30 and 60, 4K at 24, 25 and 30 (mode order).
std::vector<VideoMode> exampleModes() {
    return {{k720, 30}, {k720, 60}, {k1080, 30}, {k1080, 60}, {k4K, 24}, {k4K, 25}, {k4K, 30}};
}

TEST(SizeList, DistinctSizesLargestFirst) {
    EXPECT_EQ(sizeList(exampleModes()), (std::vector<VideoSize>{k4K, k1080, k720}));
    EXPECT_TRUE(sizeList({}).empty());
}

TEST(SizeList, SizesOfEqualAreaAreBothKept) {
    // Portrait and landscape of one area are different sizes; neither is lost to the other.
    const std::vector<VideoSize> sizes = sizeList({{{1080, 1920}, 30}, {k720, 30}, {k1080, 30}, {k1080, 60}});
    ASSERT_EQ(sizes.size(), 3U);
    EXPECT_EQ(sizes[2], k720);
    EXPECT_NE(sizes[0], sizes[1]);
    EXPECT_EQ(sizes[0].area(), k1080.area());
    EXPECT_EQ(sizes[1].area(), k1080.area());
}

TEST(SizeList, AreaIsComparedWithoutOverflow) {
    // 50000 × 50000 overflows 32 bits; it must still be the largest.
    const std::vector<VideoSize> sizes = sizeList({{k720, 30}, {{50000, 50000}, 30}, {{2, 3}, 30}});
    EXPECT_EQ(sizes, (std::vector<VideoSize>{{50000, 50000}, k720, {2, 3}}));
}

TEST(FrameRateList, ModesOfTheSizeInModeOrderWithoutMerging) {
    EXPECT_EQ(frameRateList(exampleModes(), k1080), (std::vector<VideoMode>{{k1080, 30}, {k1080, 60}}));
    EXPECT_EQ(frameRateList(exampleModes(), k4K), (std::vector<VideoMode>{{k4K, 24}, {k4K, 25}, {k4K, 30}}));
    // A repeated mode stays repeated: the list is a filter, nothing more.
    EXPECT_EQ(frameRateList({{k720, 30}, {k720, 30}}, k720).size(), 2U);
    EXPECT_TRUE(frameRateList(exampleModes(), {640, 480}).empty());
}

TEST(ModeForSize, ChoosesLikeTheSetupScreen) {
    struct Case {
        const char* what;
        std::vector<VideoMode> modes;
        VideoSize picked;
        int currentFps;
        std::optional<VideoMode> expected;
    };
    const std::vector<Case> cases = {
        {"same rate kept", exampleModes(), k720, 60, VideoMode{k720, 60}},
        {"30 when the rate is missing", exampleModes(), k4K, 60, VideoMode{k4K, 30}},
        {"lowest when neither is offered", {{k720, 60}, {k4K, 24}, {k4K, 25}}, k4K, 60, VideoMode{k4K, 24}},
        {"current size chooses the current mode", exampleModes(), k1080, 60, VideoMode{k1080, 60}},
        {"first of equal candidates", {{k720, 30}, {k720, 30}}, k720, 30, VideoMode{k720, 30}},
        {"size without modes chooses nothing", exampleModes(), {640, 480}, 30, std::nullopt},
        {"no modes at all", {}, k1080, 30, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modeForSize(c.modes, c.picked, c.currentFps), c.expected) << c.what;
    }
}

TEST(PreviewRotation, TurnsToNinetyOnlyWhenNeededAndSupported) {
    applyPreviewRotation(nullptr);  // no connection: nothing to do, and no crash

    platform::sim::SimConnection fresh;
    applyPreviewRotation(&fresh);
    EXPECT_EQ(fresh.videoRotationAngle(), 90);
    EXPECT_EQ(fresh.rotationSets(), 1);

    applyPreviewRotation(&fresh);  // already at 90: not set again
    EXPECT_EQ(fresh.rotationSets(), 1);

    platform::sim::SimConnection webcam;
    webcam.setRotationSupported(false);
    applyPreviewRotation(&webcam);
    EXPECT_EQ(webcam.videoRotationAngle(), 0);
    EXPECT_EQ(webcam.rotationSets() + webcam.unsupportedRotationSets(), 0);
}

TEST(ElapsedText, MinutesBelowAnHourThenHoursAndFractionsNeverRoundUp) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},          {0.999, "0:00"},     {7.6, "0:07"},        {59.999, "0:59"},
        {60, "1:00"},         {3599.9, "59:59"},   {3600, "1:00:00"},    {3723, "1:02:03"},
        {93789, "26:03:09"},  {-1, "0:00"},        {std::nan(""), "0:00"}, {HUGE_VAL, "0:00"},
        {1.0e300, "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(elapsedText(c.seconds, english), QString::fromUtf8(c.text)) << c.seconds;
    // Digits of the locale, and no group separator in a long one.
    EXPECT_EQ(elapsedText(3600.0 * 1234 + 5, english), QStringLiteral("1234:00:05"));
    EXPECT_EQ(elapsedText(65, QLocale(QLocale::Arabic, QLocale::Egypt)), QString::fromUtf8("\u0661:\u0660\u0665"));
}

TEST(ScenePhase, FromApplicationStateAndWindow) {
    EXPECT_EQ(scenePhaseFor(Qt::ApplicationActive, QWindow::Windowed), ScenePhaseValue::active);
    EXPECT_EQ(scenePhaseFor(Qt::ApplicationActive, QWindow::FullScreen), ScenePhaseValue::active);
    EXPECT_EQ(scenePhaseFor(Qt::ApplicationInactive, QWindow::Maximized), ScenePhaseValue::inactive);
    EXPECT_EQ(scenePhaseFor(Qt::ApplicationActive, QWindow::Minimized), ScenePhaseValue::background);
    EXPECT_EQ(scenePhaseFor(Qt::ApplicationInactive, QWindow::Hidden), ScenePhaseValue::background);
    EXPECT_EQ(scenePhaseFor(Qt::ApplicationSuspended, QWindow::Windowed), ScenePhaseValue::background);
    EXPECT_EQ(scenePhaseFor(Qt::ApplicationHidden, QWindow::Windowed), ScenePhaseValue::background);
}

// The window as the shell brings it up: shown, then focused.
void launch(ScenePhase& scene) {
    scene.setWindowVisibility(QWindow::Windowed);
    scene.setApplicationState(Qt::ApplicationActive);
}

TEST(ScenePhase, ReportsOnlyRealChanges) {
    ScenePhase scene;
    launch(scene);
    QSignalSpy changes(&scene, &ScenePhase::phaseChanged);
    scene.setApplicationState(Qt::ApplicationActive);  // the value it already has
    EXPECT_EQ(changes.count(), 0);
    scene.setApplicationState(Qt::ApplicationInactive);
    scene.setWindowVisibility(QWindow::Minimized);
    scene.setApplicationState(Qt::ApplicationActive);  // still minimised: still background
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(scene.phase(), ScenePhase::Background);
    scene.setWindowVisibility(QWindow::Windowed);
    EXPECT_EQ(scene.phase(), ScenePhase::Active);
    EXPECT_EQ(changes.count(), 3);
}

// The window coming up (hidden before it is shown, shown before it is focused) is the value the
// screen first sees, not a change: nothing may be stopped or prepared for it.
TEST(ScenePhase, TheLaunchIsNotAChange) {
    struct Step {
        bool visibility;  // set the visibility (otherwise the application state)
        int value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int changes;
        ScenePhase::Phase phase;
        bool launching;
    };
    const std::vector<Case> cases{
        {"hidden, shown, focused", {{true, QWindow::Hidden}, {true, QWindow::Windowed}, {false, Qt::ApplicationActive}},
         0, ScenePhase::Active, false},
        {"focused before shown", {{false, Qt::ApplicationActive}, {true, QWindow::Hidden}, {true, QWindow::Windowed}},
         0, ScenePhase::Active, false},
        {"shown, not yet focused", {{true, QWindow::Windowed}}, 0, ScenePhase::Inactive, true},
        {"shown maximised, focused, then unfocused",
         {{true, QWindow::Maximized}, {false, Qt::ApplicationActive}, {false, Qt::ApplicationInactive}}, 1,
         ScenePhase::Inactive, false},
        {"shown, then minimised before it was focused", {{true, QWindow::Windowed}, {true, QWindow::Minimized}}, 1,
         ScenePhase::Background, false},
        {"minimised during the launch, restored, focused: each reported (the session was suspended)",
         {{true, QWindow::Windowed}, {true, QWindow::Minimized}, {true, QWindow::Windowed}, {false, Qt::ApplicationActive}},
         3, ScenePhase::Active, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScenePhase scene;
        QSignalSpy changes(&scene, &ScenePhase::phaseChanged);
        for (const Step& step : c.steps) {
            if (step.visibility) {
                scene.setWindowVisibility(step.value);
            } else {
                scene.setApplicationState(step.value);
            }
        }
        EXPECT_EQ(changes.count(), c.changes);
        EXPECT_EQ(scene.phase(), c.phase);
        EXPECT_EQ(scene.launching(), c.launching);
    }
}

class PreviewBridgeTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::sim::SimSession> session = std::make_shared<platform::sim::SimSession>();
    state::SessionHandle handle{session};
};

TEST_F(PreviewBridgeTest, AttachesTheItemWhileBothAreSetAndDetachesWhenEitherGoes) {
    auto bridge = std::make_unique<CameraPreviewBridge>();
    QObject first;
    bridge->setVideoItem(&first);
    EXPECT_EQ(session->attachedPreviewCount(), 0U);  // no session yet
    bridge->setSession(&handle);
    EXPECT_EQ(session->attachedPreviewCount(), 1U);

    {
        QObject second;
        bridge->setVideoItem(&second);  // replaces the first
        EXPECT_EQ(session->attachedPreviewCount(), 1U);
    }  // the item goes away before the bridge
    EXPECT_EQ(session->attachedPreviewCount(), 0U);

    bridge->setVideoItem(&first);
    EXPECT_EQ(session->attachedPreviewCount(), 1U);
    bridge.reset();
    EXPECT_EQ(session->attachedPreviewCount(), 0U);
}

TEST_F(PreviewBridgeTest, TellsTheSessionTheItemsPixelSizeAndWhetherItCanBeSeen) {
    CameraPreviewBridge bridge;
    bridge.setSession(&handle);
    QQuickItem item;
    item.setSize({350, 262});
    bridge.setVideoItem(&item);
    using platform::PreviewDisplay;
    EXPECT_EQ(session->previewDisplay(&item), (PreviewDisplay{true, 350, 262}));

    bridge.setShown(false);  // covered by the recording screen, say
    EXPECT_EQ(session->previewDisplay(&item), (PreviewDisplay{false, 350, 262}));
    item.setWidth(400.4);  // sizes are whole device pixels
    EXPECT_EQ(session->previewDisplay(&item), (PreviewDisplay{false, 400, 262}));
    bridge.setShown(true);
    item.setHeight(300);
    EXPECT_EQ(session->previewDisplay(&item), (PreviewDisplay{true, 400, 300}));

    // Detached: nothing more is said about it, and a new item starts afresh.
    QQuickItem other;
    bridge.setVideoItem(&other);
    EXPECT_EQ(session->previewDisplay(&item), std::nullopt);
    item.setWidth(10);
    EXPECT_EQ(session->previewDisplay(&item), std::nullopt);
    EXPECT_EQ(session->previewDisplay(&other), (PreviewDisplay{true, 0, 0}));
}

TEST_F(PreviewBridgeTest, PublishesTheAngleAfterTheRotationRule) {
    CameraPreviewBridge bridge;
    QSignalSpy angles(&bridge, &CameraPreviewBridge::rotationAngleChanged);
    bridge.setSession(&handle);
    EXPECT_EQ(bridge.rotationAngle(), 0);  // no video input: no connection, nothing turned

    platform::sim::SimPlatform platform;
    auto camera = platform.addCamera(platform::CameraPosition::back, {{1920, 1080, {platform::sim::rateRange(30, 30)}}});
    auto input = platform.makeDeviceInput(camera);
    ASSERT_TRUE(input.ok());
    session->addInput(input.value());
    bridge.refresh();
    EXPECT_EQ(bridge.rotationAngle(), 90);
    EXPECT_EQ(angles.count(), 1);
    bridge.refresh();
    EXPECT_EQ(angles.count(), 1);
}

TEST(Translations, GermanAndFrenchAreShipped) {
    // Looked up by locale as the application does; the context is the screen's file name.
    for (const auto& [locale, record] : {std::pair{"de_DE", "Aufnehmen"}, std::pair{"fr_FR", "Enregistrer"}}) {
        QTranslator translator;
        ASSERT_TRUE(translator.load(QLocale(QString::fromLatin1(locale)), "velvane", "_", ":/i18n")) << locale;
        EXPECT_EQ(translator.translate("SetupScreen", "Record"), QString::fromUtf8(record)) << locale;
    }
    QTranslator english;
    EXPECT_FALSE(english.load(QLocale(QLocale::English, QLocale::UnitedStates), "velvane", "_", ":/i18n"));
}


// Qt looks a QML text up under the file's base name, and a C++ text under the context its
// translate() call names. Every text of the string tables must therefore stand, as qsTr("…"), in a
// screen file of its context's name, or, where no screen file has that name, as
// translate("<context>", "…") in the C++ file the table names; and it must be translated. A file
// renamed or moved without its context would silently show English again.
TEST(Translations, EveryTextBelongsToAScreenFileAndIsTranslated) {
    const QDir ui(QStringLiteral(VELVANE_SOURCE_DIR "/ui"));
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    for (const char* table : {"velvane_de.ts", "velvane_fr.ts"}) {
        QFile file(ui.filePath(QStringLiteral("i18n/") + QLatin1String(table)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << table;
        QXmlStreamReader xml(&file);
        QString context;
        QString screen;  // the context's QML file, read whole; empty for a C++ context
        QString code;    // for a C++ context, the file the current text is located in
        QString source;
        int texts = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (xml.name() == u"name") {
                context = xml.readElementText();
                screen.clear();
                for (const QString& folder : ui.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    const QString text = read(ui.filePath(folder + QLatin1Char('/') + context + QStringLiteral(".qml")));
                    if (!text.isEmpty()) screen = text;
                }
            } else if (xml.name() == u"location") {
                code = read(ui.filePath(QStringLiteral("i18n/") + xml.attributes().value(QLatin1String("filename")).toString()));
            } else if (xml.name() == u"source") {
                source = xml.readElementText();
                const bool found = screen.isEmpty()
                    ? code.contains(QStringLiteral("translate(\"%1\", \"%2\")").arg(context, source))
                    : screen.contains(QStringLiteral("qsTr(\"") + source + QLatin1Char('"'));
                EXPECT_TRUE(found) << table << ": \"" << source.toStdString() << "\" is in no screen file "
                                   << context.toStdString() << ".qml nor in a translate() call of that context";
                ++texts;
            } else if (xml.name() == u"translation") {
                const QString type = xml.attributes().value(QLatin1String("type")).toString();
                EXPECT_TRUE(type.isEmpty()) << table << ": \"" << source.toStdString() << "\" is " << type.toStdString();
                EXPECT_FALSE(xml.readElementText().isEmpty()) << table << ": \"" << source.toStdString() << "\"";
            }
        }
        EXPECT_FALSE(xml.hasError()) << table << ": " << xml.errorString().toStdString();
        EXPECT_GT(texts, 40) << table;
    }
}

// A screen takes its colours and text sizes from the style module's Theme, never writes its own:
// no colour literal, no colour arithmetic and no number for a text size outside ui/style.
TEST(ScreenFiles, TakeColoursAndTextSizesFromTheStyle) {
    const QRegularExpression ownLooks(QStringLiteral(
        R"re("#[0-9A-Fa-f]{3,8}"|Qt\.(rgba|rgb|hsla|hsva|darker|lighter|tint)\(|pixelSize:\s*[0-9]|pointSize:\s*[0-9])re"));
    const QDir ui(QStringLiteral(VELVANE_SOURCE_DIR "/ui"));
    int screens = 0;
    for (const QString& folder : ui.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (folder == QStringLiteral("style")) continue;
        const QDir dir(ui.filePath(folder));
        for (const QString& name : dir.entryList({QStringLiteral("*.qml")}, QDir::Files)) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                EXPECT_FALSE(ownLooks.match(lines[i]).hasMatch())
                    << (folder + QLatin1Char('/') + name).toStdString() << ":" << i + 1 << ": " << lines[i].trimmed().toStdString();
            }
            ++screens;
        }
    }
    EXPECT_GT(screens, 15);
}

}  // namespace
}  // namespace velvane::ui

int main(int argc, char** argv) {
    // The preview tests make Qt Quick items; no window is shown (test discovery runs this too).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
