#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include "ui/privacy/info_dictionary.h"
#include "ui/privacy/support_website.h"

namespace velvane::privacy {
namespace {

const QString kKey = QString::fromLatin1(kPrivacyPolicyURLKey);

struct WebsiteCase {
    const char* name;
    QJsonValue value;  // Undefined: no entry under the key
    std::optional<QString> expected;
};

class SupportWebsiteTest : public ::testing::TestWithParam<WebsiteCase> {};

TEST_P(SupportWebsiteTest, AcceptsOnlySecureAddressesWithAHost) {
    const WebsiteCase& c = GetParam();
    QJsonObject info{{QStringLiteral("Unrelated"), QStringLiteral("https://example.com")}};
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
    void TearDown() override { qunsetenv(kInfoFileVariable); }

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
    EXPECT_EQ(supportWebsite(QString::fromLatin1(kSupportURLKey)), std::nullopt);
}

TEST_F(InfoDictionaryTest, MissingOrMalformedFilesGiveNoSettings) {
    qputenv(kInfoFileVariable, dir_.filePath(QStringLiteral("absent.json")).toUtf8());
    EXPECT_TRUE(infoDictionary().isEmpty());
    EXPECT_EQ(readInfoDictionary(write("{ not json")), std::nullopt);
    EXPECT_EQ(readInfoDictionary(write(R"(["https://example.com"])")), std::nullopt);
}

}  // namespace
}  // namespace velvane::privacy

namespace velvane::privacy {
namespace {

// The Info.json written beside the executable holds the build's two addresses, and both pass.
TEST(BuiltInfoDictionary, HoldsTheConfiguredAddresses) {
    const auto info = readInfoDictionary(QStringLiteral(VELVANE_BUILT_INFO_JSON));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(supportWebsite(*info, QString::fromLatin1(kPrivacyPolicyURLKey)),
              std::optional<QString>(QStringLiteral(VELVANE_PRIVACY_POLICY_URL)));
    EXPECT_EQ(supportWebsite(*info, QString::fromLatin1(kSupportURLKey)),
              std::optional<QString>(QStringLiteral(VELVANE_SUPPORT_URL)));
}

}  // namespace
}  // namespace velvane::privacy
