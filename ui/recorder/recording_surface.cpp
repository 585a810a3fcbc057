/*
 * Presents the recording surface to assistive technology as a single element. The constructor
 * registers a factory, through which Qt obtains an accessible interface for the item when one is
 * asked for. That interface keeps no copy of anything: position, state and action name are read
 * from the item at each query. An action invoked from outside comes back as the item's
 * accessibilityActionTriggered signal, and a changed action name is announced the other way, by
 * setActionName().
 */
#include "ui/recorder/recording_surface.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickWindow>

namespace velvane::ui {

namespace {

// The surface as a pane without children and with one action.
class RecordingSurfaceAccessible final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit RecordingSurfaceAccessible(RecordingSurface* surface) : QAccessibleObject(surface) {}

    // The cast holds because the constructor accepts nothing but a RecordingSurface. object()
    // turns null once the item is destroyed, so the interface must not be queried after that.
    [[nodiscard]] RecordingSurface* surface() const { return static_cast<RecordingSurface*>(object()); }

    [[nodiscard]] QWindow* window() const override { return surface()->window(); }

    [[nodiscard]] QAccessibleInterface* parent() const override {
        // The nearest ancestor that assistive technology sees, or the window for the root.
        QQuickWindow* window = surface()->window();
        for (QQuickItem* item = surface()->parentItem(); item != nullptr; item = item->parentItem()) {
            // Tested before the item itself is queried, so that the window stands in for its
            // content item as the parent.
            if (window != nullptr && item == window->contentItem()) return QAccessible::queryAccessibleInterface(window);
            // Ancestors without an accessible interface are passed over and the walk goes on
            // upwards.
            if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(item)) return found;
        }
        return window != nullptr ? QAccessible::queryAccessibleInterface(window) : nullptr;
    }
    // This and the four methods below have to agree: items placed inside the surface are reported
    // by none of them.
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* focusChild() const override { return nullptr; }

    [[nodiscard]] QRect rect() const override {
        RecordingSurface* item = surface();
        QQuickWindow* window = item->window();
        if (window == nullptr) return {};
        // Goes from item to window to screen coordinates: an item at (10, 20) in a window whose
        // content starts at (100, 50) is reported at (110, 70). Scaling by ancestors is included
        // in the size.
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return {window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize()};
    }
    [[nodiscard]] QString text(QAccessible::Text) const override { return {}; }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Pane; }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !surface()->isVisible();
        state.disabled = !surface()->isEnabled();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The action interface is a second base class with its own address inside the object, so
        // the pointer has to be cast to it before it becomes void*.
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    [[nodiscard]] QStringList actionNames() const override {
        // An empty name means that there is no action to offer.
        if (surface()->actionName().isEmpty()) return {};
        return {surface()->actionName()};
    }
    [[nodiscard]] QString localizedActionName(const QString& name) const override { return name; }
    [[nodiscard]] QString localizedActionDescription(const QString& name) const override { return name; }
    void doAction(const QString& name) override {
        // A request under an outdated name is dropped: once the name has changed from "Start" to
        // "Stop", asking for "Start" does nothing. The test for empty keeps an empty request from
        // matching an unset name.
        if (!name.isEmpty() && name == surface()->actionName()) emit surface()->accessibilityActionTriggered();
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* recordingSurfaceFactory(const QString& className, QObject* object) {
    // Qt offers an object's class names one after another, from the most derived to its bases, so
    // a QML type built on the surface still gets here under this name. Null lets Qt try the next
    // factory.
    if (className != QLatin1String(RecordingSurface::staticMetaObject.className())) return nullptr;
    auto* surface = qobject_cast<RecordingSurface*>(object);
    // Qt's accessibility cache takes over the new interface and deletes it.
    return surface != nullptr ? new RecordingSurfaceAccessible(surface) : nullptr;
}

}  // namespace

RecordingSurface::RecordingSurface(QQuickItem* parent) : QQuickItem(parent) {
    // Factories installed last are asked first, so this one is asked before Qt Quick's generic one
    // (installed when Qt Quick loads). Installing an installed factory again does nothing.
    QAccessible::installFactory(&recordingSurfaceFactory);
}

void RecordingSurface::setActionName(const QString& name) {
    if (name == actionName_) return;
    actionName_ = name;
    emit actionNameChanged();
    // The event is built only while accessibility is in use. It follows the assignment, so a
    // client that reacts by asking for the actions gets the new name.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ActionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace velvane::ui
