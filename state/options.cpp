#include "state/options.h"

#include <QStandardPaths>

namespace velvane::state {

namespace {
const QString kDimScreen = QStringLiteral("recording/dimScreen");
}  // namespace

Options::Options(const QString& file, QObject* parent)
    : QObject(parent),
      settings_(file, QSettings::IniFormat),
      dimScreen_(settings_.value(kDimScreen, true).toBool()) {}

QString Options::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/velvane/velvane.conf");
}

void Options::setDimScreen(bool dim) {
    if (dim == dimScreen_) return;
    dimScreen_ = dim;
    settings_.setValue(kDimScreen, dim);
    settings_.sync();
    emit dimScreenChanged();
}

}  // namespace velvane::state
