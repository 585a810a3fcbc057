#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <xcb/xcb.h>

#include <array>

namespace velvane::uitest {

// A private X server of the given size. With `display` (":160") it takes that display; otherwise
// Xvfb picks a free display itself (-displayfd), by trying to listen on it, rather than the display
// being guessed from lock files in /tmp. Access needs a random cookie from our own authority file;
// the file holds one wildcard entry, so it is valid for whichever display the server chose.
class VirtualDisplay {
public:
    VirtualDisplay(const QString& server, QTextStream& out, const QString& size = QStringLiteral("390x844"),
                   const QString& display = {})
        : out_(out) {
        const QString authority = folder_.filePath(QStringLiteral("Xauthority"));
        std::array<quint32, 4> cookie{};
        QRandomGenerator::system()->fillRange(cookie.data(), cookie.size());
        QFile file(authority);
        if (!file.open(QIODevice::WriteOnly)) return;
        QDataStream stream(&file);  // big-endian, as the authority file format wants
        auto counted = [&](const QByteArray& bytes) {
            stream << quint16(bytes.size());
            stream.writeRawData(bytes.constData(), int(bytes.size()));
        };
        stream << quint16(0xffff);  // FamilyWild: any host
        counted({});                // address
        counted({});                // display number: any
        counted(QByteArrayLiteral("MIT-MAGIC-COOKIE-1"));
        counted(QByteArray(reinterpret_cast<const char*>(cookie.data()), sizeof cookie));
        file.close();

        QStringList arguments;
        if (!display.isEmpty()) arguments << display;
        // With a display given, the server still writes its number to the descriptor once it listens.
        arguments << QStringLiteral("-displayfd") << QStringLiteral("1") << QStringLiteral("-screen")
                  << QStringLiteral("0") << size + QStringLiteral("x24") << QStringLiteral("-nolisten")
                  << QStringLiteral("tcp") << QStringLiteral("-noreset") << QStringLiteral("-auth") << authority;
        server_.start(server, arguments);
        QByteArray announced;
        const QDeadlineTimer deadline(30000);
        while (!announced.contains('\n') && !deadline.hasExpired() && server_.state() != QProcess::NotRunning) {
            server_.waitForReadyRead(100);
            announced += server_.readAllStandardOutput();
        }
        bool number = false;
        const int chosen = announced.trimmed().toInt(&number);
        if (!announced.contains('\n') || !number) return;
        name_ = QStringLiteral(":%1").arg(chosen);
        qputenv("DISPLAY", name_.toLocal8Bit());
        qputenv("XAUTHORITY", authority.toLocal8Bit());
    }

    ~VirtualDisplay() {
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
    }

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // True when a plain X client gets in, as the application will have to.
    [[nodiscard]] bool reachable() const {
        if (name_.isEmpty()) return false;
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const int error = xcb_connection_has_error(connection);
        xcb_disconnect(connection);
        if (error != 0) out_ << "the virtual display " << name_ << " refused a client (xcb error " << error << ")\n";
        return error == 0;
    }

    [[nodiscard]] QString log() {
        return QString::fromLocal8Bit(server_.readAllStandardError()) +
               (server_.state() == QProcess::NotRunning ? QStringLiteral("(the server has exited)\n") : QString());
    }

private:
    QTextStream& out_;
    QTemporaryDir folder_;
    QProcess server_;
    QString name_;
};

}  // namespace velvane::uitest
