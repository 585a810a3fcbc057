/*
 * Tests which website addresses from an Info.json are accepted, how an email becomes a mailto
 * address, and which files may be read as settings at all. Table cases feed JSON values straight
 * into supportWebsite, so the address rules are checked without a disk. Later tests write real
 * files, links and FIFOs into temporary directories and go through readInfoFile,
 * readInfoDictionary or the environment variable that names the file. That variable belongs to the
 * whole process, so the fixture that sets it clears it after each test. The last test reads the
 * file the build itself produced.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>

#include "ui/privacy/info_dictionary.h"
#include "ui/privacy/support_website.h"

namespace velvane::privacy {
namespace {

const QString kKey = QString::fromLatin1(kPrivacyPolicyURLKey);

// The name becomes the test's suffix, so it must be unique in the table and hold only letters,
// digits and underscores.
struct WebsiteCase {
    const char* name;
    QJsonValue value;  // Undefined: no entry under the key
    // nullopt means the value is refused; otherwise the text must come back character for
    // character.
    std::optional<QString> expected;
};

class SupportWebsiteTest : public ::testing::TestWithParam<WebsiteCase> {};

TEST_P(SupportWebsiteTest, AcceptsOnlySecureAddressesWithAHost) {
    const WebsiteCase& c = GetParam();
    // The unrelated entry holds an address that would pass, so a lookup that ignored the key would
    // return it in the Missing case and fail there.
    QJsonObject info{{QStringLiteral("Unrelated"), QStringLiteral("https://example.com")}};
    // Null is inserted like the other values: a key present with null is a different case from an
    // absent key, and both must give nullopt.
    if (!c.value.isUndefined()) info.insert(kKey, c.value);
    EXPECT_EQ(supportWebsite(info, kKey), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SupportWebsiteTest,
    ::testing::Values(
        WebsiteCase{"Missing", QJsonValue(QJsonValue::Undefined), std::nullopt},
        WebsiteCase{"Number", QJsonValue(42), std::nullopt},
        WebsiteCase{"List", QJsonArray{QStringLiteral("https://example.com")}, std::nullopt},
        WebsiteCase{"Null", QJsonValue(QJsonValue::Null), std::nullopt},
        WebsiteCase{"Empty", QStringLiteral(""), std::nullopt},
        WebsiteCase{"UnsecuredWeb", QStringLiteral("http://example.com/privacy"), std::nullopt},
        WebsiteCase{"SchemeInCapitals", QStringLiteral("HTTPS://example.com/privacy"), std::nullopt},
        WebsiteCase{"SchemePartlyInCapitals", QStringLiteral("Https://example.com/privacy"), std::nullopt},
        WebsiteCase{"NoHost", QStringLiteral("https:///privacy"), std::nullopt},
        WebsiteCase{"NoAuthority", QStringLiteral("https:privacy"), std::nullopt},
        WebsiteCase{"Script", QStringLiteral("javascript:alert(1)"), std::nullopt},
        WebsiteCase{"Unparseable", QStringLiteral("https://exa mple.com/"), std::nullopt},
        WebsiteCase{"SurroundingSpace", QStringLiteral(" https://example.com/privacy"), std::nullopt},
        WebsiteCase{"NotAnAddress", QStringLiteral("privacy policy"), std::nullopt},
        WebsiteCase{"SecureWithPath", QStringLiteral("https://example.com/legal/privacy"),
                    QStringLiteral("https://example.com/legal/privacy")},
        // Returned as written: no case folding of the host, no decoding, no normalisation.
        WebsiteCase{"SecureKeptAsWritten", QStringLiteral("https://Example.COM/a/../Privacy%7e?x=1#top"),
                    QStringLiteral("https://Example.COM/a/../Privacy%7e?x=1#top")}),
    [](const ::testing::TestParamInfo<WebsiteCase>& param) { return std::string(param.param.name); });

TEST(MailtoAddress, FormsAnAddressOnlyFromAUsableEmail) {
    EXPECT_EQ(mailtoAddress(QStringLiteral("support@velvane.app")), QStringLiteral("mailto:support@velvane.app"));
    EXPECT_EQ(mailtoAddress(QString()), std::nullopt);
    EXPECT_EQ(mailtoAddress(QStringLiteral("not an address")), std::nullopt);
}

class InfoDictionaryTest : public ::testing::Test {
protected:
    // Runs even after a failed assertion and before dir_ is deleted, so no later test finds the
    // variable naming a file that is gone.
    void TearDown() override { qunsetenv(kInfoFileVariable); }

    // Each call replaces the same Info.json. The QFile closes on return, which flushes the
    // contents before the caller reads the path.
    QString write(const QByteArray& contents) {
        const QString path = dir_.filePath(QStringLiteral("Info.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        return path;
    }

    QTemporaryDir dir_;
};

TEST_F(InfoDictionaryTest, ReadsTheFileNamedByTheEnvironmentEachTime) {
    const QString path = write(R"({"VelvaneSupportURL": "https://example.com/help"})");
    qputenv(kInfoFileVariable, path.toUtf8());
    EXPECT_EQ(infoDictionaryPath(), path);
    EXPECT_EQ(supportWebsite(QString::fromLatin1(kSupportURLKey)), QStringLiteral("https://example.com/help"));

    // Nothing is cached: a changed file counts the next time.
    write(R"({"VelvaneSupportURL": "http://example.com/help"})");
    // The new address is refused for its http scheme, so a remembered first read would still give
    // the https address and fail here.
    EXPECT_EQ(supportWebsite(QString::fromLatin1(kSupportURLKey)), std::nullopt);
}

TEST_F(InfoDictionaryTest, MissingOrMalformedFilesGiveNoSettings) {
    qputenv(kInfoFileVariable, dir_.filePath(QStringLiteral("absent.json")).toUtf8());
    EXPECT_TRUE(infoDictionary().isEmpty());
    // The path is passed directly, so the variable, still naming absent.json, plays no part. Here
    // failure is nullopt, where infoDictionary() gives an empty object.
    EXPECT_EQ(readInfoDictionary(write("{ not json")), std::nullopt);
    EXPECT_EQ(readInfoDictionary(write(R"(["https://example.com"])")), std::nullopt);
}

// The settings file's kinds and sizes: only a regular file of at most 64 KiB is read, and nothing
// blocks (a FIFO without a writer would block an ordinary open for ever; /dev/zero never ends).
struct InfoFileCase {
    const char* name;
    // Called inside the test, once the temporary directory exists; the table itself is built
    // earlier and must not touch the disk.
    std::function<QString(const QString& dir)> make;  // creates the file in `dir`, returns its path
    // Compared as a prefix, so the reported text may go on with further detail.
    const char* problem;                               // nullptr: read, and holds the support URL
};

QString writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    return path;
}

// A JSON object with the support address, padded with spaces to exactly `size` bytes.
QByteArray objectOfSize(qint64 size) {
    QByteArray text = R"({"VelvaneSupportURL": "https://example.com/help"})";
    // The padding goes just after the opening brace, where JSON allows whitespace, so the object
    // stays valid. The unpadded text is 49 bytes: a size of 100 adds 51 spaces, and a size below
    // 49 cannot be met.
    text.insert(1, QByteArray(size - text.size(), ' '));
    return text;
}

class InfoFileKinds : public ::testing::TestWithParam<InfoFileCase> {};

TEST_P(InfoFileKinds, ReadsOnlySmallRegularFilesWithoutBlocking) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = GetParam().make(dir.path());
    const auto result = readInfoFile(path);
    if (GetParam().problem == nullptr) {
        // The assertion must end the test on the wrong alternative, because std::get would throw
        // below. The streamed std::get<QString> is evaluated only on failure.
        ASSERT_TRUE(std::holds_alternative<QJsonObject>(result)) << std::get<QString>(result).toStdString();
        EXPECT_EQ(supportWebsite(std::get<QJsonObject>(result), QString::fromLatin1(kSupportURLKey)),
                  std::optional<QString>(QStringLiteral("https://example.com/help")));
    } else {
        ASSERT_TRUE(std::holds_alternative<QString>(result)) << "read although it should not be";
        EXPECT_TRUE(std::get<QString>(result).startsWith(QString::fromUtf8(GetParam().problem)))
            << std::get<QString>(result).toStdString();
        // Reads the same path a second time through the wrapper, which drops the reason and must
        // not block on the FIFO either.
        EXPECT_EQ(readInfoDictionary(path), std::nullopt);
    }
}

// The two rows around kInfoFileLimit pin the limit as inclusive: exactly that many bytes are read,
// one more is refused. An empty file passes the kind and size checks and fails only as JSON.
INSTANTIATE_TEST_SUITE_P(
    Files, InfoFileKinds,
    ::testing::Values(
        InfoFileCase{"Small", [](const QString& d) { return writeFile(d + "/Info.json", objectOfSize(100)); }, nullptr},
        InfoFileCase{"ExactlyTheLimit",
                     [](const QString& d) { return writeFile(d + "/Info.json", objectOfSize(kInfoFileLimit)); }, nullptr},
        InfoFileCase{"OneByteOver",
                     [](const QString& d) { return writeFile(d + "/Info.json", objectOfSize(kInfoFileLimit + 1)); },
                     "is larger than 64 KiB"},
        InfoFileCase{"Huge",
                     [](const QString& d) { return writeFile(d + "/Info.json", objectOfSize(8 * 1024 * 1024)); },
                     "is larger than 64 KiB"},
        InfoFileCase{"Empty", [](const QString& d) { return writeFile(d + "/Info.json", {}); }, "is not JSON"},
        InfoFileCase{"NotAnObject", [](const QString& d) { return writeFile(d + "/Info.json", "[1]"); },
                     "does not hold a JSON object"},
        InfoFileCase{"Missing", [](const QString& d) { return d + "/absent.json"; }, "no such file or directory"},
        InfoFileCase{"NoName", [](const QString&) { return QString(); }, "no file is named"},
        InfoFileCase{"Directory", [](const QString& d) { return d; }, "is not a regular file"},
        InfoFileCase{"FifoWithoutWriter",
                     [](const QString& d) {
                         const QString path = d + "/Info.json";
                         EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                         return path;
                     },
                     "is not a regular file"},
        InfoFileCase{"EndlessDevice", [](const QString&) { return QStringLiteral("/dev/zero"); }, "is not a regular file"},
        InfoFileCase{"LinkToARegularFile",
                     [](const QString& d) {
                         writeFile(d + "/real.json", objectOfSize(200));
                         // Links are followed: the kind that counts is the target's, so this one
                         // is read while the link to a FIFO below is refused.
                         EXPECT_TRUE(QFile::link(d + "/real.json", d + "/Info.json"));
                         return d + "/Info.json";
                     },
                     nullptr},
        InfoFileCase{"LinkToAFifo",
                     [](const QString& d) {
                         EXPECT_EQ(::mkfifo(QFile::encodeName(d + "/pipe").constData(), 0600), 0);
                         EXPECT_TRUE(QFile::link(d + "/pipe", d + "/Info.json"));
                         return d + "/Info.json";
                     },
                     "is not a regular file"}),
    [](const ::testing::TestParamInfo<InfoFileCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velvane::privacy

namespace velvane::privacy {
namespace {

// The Info.json written beside the executable holds the build's two addresses, and both pass.
TEST(BuiltInfoDictionary, HoldsTheConfiguredAddresses) {
    const auto info = readInfoDictionary(QStringLiteral(VELVANE_BUILT_INFO_JSON));
    ASSERT_TRUE(info.has_value());
    // supportWebsite returns accepted text unchanged, so equality shows both that the build wrote
    // the configured address and that it meets the https and host rules.
    EXPECT_EQ(supportWebsite(*info, QString::fromLatin1(kPrivacyPolicyURLKey)),
              std::optional<QString>(QStringLiteral(VELVANE_PRIVACY_POLICY_URL)));
    EXPECT_EQ(supportWebsite(*info, QString::fromLatin1(kSupportURLKey)),
              std::optional<QString>(QStringLiteral(VELVANE_SUPPORT_URL)));
}

}  // namespace
}  // namespace velvane::privacy
