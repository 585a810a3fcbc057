#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velvane::ui {

// The recording screen's touch surface: the whole black rectangle. It offers assistive technology
// one named action (for example "Show Stop" / "Hide Stop") that does what a double tap does.
// Qt Quick's own accessibility only offers its fixed action names (Press, Toggle, …), so this item
// brings an accessible interface of its own that publishes the name the screen gives it.
class RecordingSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The action's name as shown to the user (already translated).
    Q_PROPERTY(QString actionName READ actionName WRITE setActionName NOTIFY actionNameChanged)

public:
    explicit RecordingSurface(QQuickItem* parent = nullptr);

    [[nodiscard]] QString actionName() const { return actionName_; }
    void setActionName(const QString& name);


signals:
    void actionNameChanged();
    void accessibilityActionTriggered();

private:
    QString actionName_;
};

}  // namespace velvane::ui
