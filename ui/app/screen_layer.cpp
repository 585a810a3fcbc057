/*
 * Answers assistive technology's questions about a ScreenLayer from the live item tree. A factory
 * given to QAccessible wraps the layer in an interface that stores nothing of its own, so
 * children, state and position are worked out anew for each query. The concealed flag steers the
 * answers: setConcealed() changes it and then sends a show or hide event. The factory must be in
 * place before a layer is first queried, because Qt caches the interfaces it makes.
 */
#include "ui/app/screen_layer.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickWindow>

namespace velvane::ui {

namespace {

// What assistive technology sees of a ScreenLayer.
class ScreenLayerAccessible final : public QAccessibleObject {
public:
    explicit ScreenLayerAccessible(ScreenLayer* layer) : QAccessibleObject(layer) {}

    // Climbs past items that have no interface, the reverse of collect() going down, so that both
    // directions describe the same tree. The climb stops short of the window's content item and
    // answers with the window; without a window or an accessible ancestor the result is null.
    [[nodiscard]] QAccessibleInterface* parent() const override {
        const ScreenLayer* layer = this->layer();
        QQuickWindow* window = layer->window();
        const QQuickItem* content = window != nullptr ? window->contentItem() : nullptr;
        for (QQuickItem* item = layer->parentItem(); item != nullptr && item != content; item = item->parentItem()) {
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item)) return accessible;
        }
        return window != nullptr ? QAccessible::queryAccessibleInterface(window) : nullptr;
    }

    [[nodiscard]] int childCount() const override { return static_cast<int>(children().size()); }

    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        const QList<QQuickItem*> items = children();
        if (index < 0 || index >= items.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(items.at(index));
    }

    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        // An object that is not a QQuickItem casts to null, which the list does not hold, so the
        // answer is -1.
        return static_cast<int>(children().indexOf(qobject_cast<QQuickItem*>(child->object())));
    }

    [[nodiscard]] QString text(QAccessible::Text) const override { return {}; }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Pane; }

    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = layer()->concealed() || !layer()->isVisible();
        return state;
    }

    [[nodiscard]] QRect rect() const override {
        const ScreenLayer* layer = this->layer();
        if (layer->window() == nullptr || !layer->isVisible()) return {};
        const QPointF topLeft = layer->mapToGlobal(QPointF(0, 0));
        return {topLeft.toPoint(), QSize(static_cast<int>(layer->width()), static_cast<int>(layer->height()))};
    }

private:
    [[nodiscard]] ScreenLayer* layer() const { return static_cast<ScreenLayer*>(object()); }

    // The accessible items inside, each with the items beneath it as its own children: the
    // nearest accessible descendants, as Qt Quick finds them for any item.
    [[nodiscard]] QList<QQuickItem*> children() const {
        QList<QQuickItem*> items;
        if (!layer()->concealed()) collect(layer(), items);
        return items;
    }

    static void collect(const QQuickItem* item, QList<QQuickItem*>& items) {
        for (QQuickItem* child : item->childItems()) {
            if (QAccessible::queryAccessibleInterface(child) != nullptr) {
                items.append(child);
            } else {
                // An item without an interface is skipped but its subtree is not: its accessible
                // descendants take its place in the order.
                collect(child, items);
            }
        }
    }
};

QAccessibleInterface* accessibleLayer(const QString& className, QObject* object) {
    // Qt tries the class names up the inheritance chain, so a type derived in QML still arrives
    // here under this name.
    if (className != QLatin1String(ScreenLayer::staticMetaObject.className())) return nullptr;
    auto* layer = qobject_cast<ScreenLayer*>(object);
    return layer != nullptr ? new ScreenLayerAccessible(layer) : nullptr;
}

}  // namespace

ScreenLayer::ScreenLayer(QQuickItem* parent) : QQuickItem(parent) {}

void ScreenLayer::setConcealed(bool concealed) {
    if (concealed == concealed_) return;
    // Set before the signal and the event, since a listener may query the layer at once.
    concealed_ = concealed;
    emit concealedChanged();
    if (QAccessible::isActive()) {
        // Its children came or went.
        QAccessibleEvent event(this, concealed ? QAccessible::ObjectHide : QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&event);
    }
}

void ScreenLayer::installAccessibility() {
    QAccessible::removeFactory(accessibleLayer);  // once, however often this is called
    QAccessible::installFactory(accessibleLayer);
}

}  // namespace velvane::ui
