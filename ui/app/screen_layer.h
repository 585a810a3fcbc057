#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velvane::ui {

// A layer of the main screen that can be concealed from assistive technology without being taken
// down: the setup screen under the recording screen keeps its live preview running, yet nothing
// of it may be read out. Qt's accessibility lists the accessible items of hidden and ignored
// subtrees alike, so the layer answers for itself: while concealed it is an empty, invisible pane;
// otherwise a pane holding the accessible items inside it. The layer must be accessible itself
// (give it an accessible role in QML). Main thread only.
class ScreenLayer : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool concealed READ concealed WRITE setConcealed NOTIFY concealedChanged)

public:
    explicit ScreenLayer(QQuickItem* parent = nullptr);

    [[nodiscard]] bool concealed() const { return concealed_; }
    void setConcealed(bool concealed);

    // Makes Qt's accessibility ask the layers themselves. Call once, before any window shows.
    static void installAccessibility();

signals:
    void concealedChanged();

private:
    bool concealed_ = false;
};

}  // namespace velvane::ui
