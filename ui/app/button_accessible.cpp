/*
 * Gives Qt's accessibility framework an interface of our own for the style module's buttons. A
 * factory matches the class name Qt passes in and wraps the item. The wrapper copies nothing: each
 * query reads the name, description and role from the item's Accessible attached object, and the
 * states and geometry from the item itself. Press requests travel back through the attached
 * object, while a change of the enabled state is pushed out as an event.
 */
#include "ui/app/button_accessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <array>

namespace velvane::ui {

namespace {

// The QML types of the style module whose accessibility this file answers for.
constexpr std::array kButtonTypes{"ActionButton_QMLTYPE_", "SquareIconButton_QMLTYPE_", "TextLinkButton_QMLTYPE_",
                                  "AlertButton_QMLTYPE_"};

// What assistive technology sees of one of our buttons: what Qt Quick reports for a button (its
// role, name, description, box and the press action, which runs the button's Accessible.onPressAction),
// and beyond that whether it is enabled.
class ButtonAccessible final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    // The handler captures the button, not this interface, and has the button as its context, so
    // it stays valid if the interface is deleted first and ends with the button.
    explicit ButtonAccessible(QQuickItem* button) : QAccessibleObject(button) {
        // Clients keep states they were told; a change is announced.
        QObject::connect(button, &QQuickItem::enabledChanged, button, [button] {
            // A flag set here says that the state changed, in either direction; the new value
            // comes from state().
            QAccessible::State changed;
            changed.disabled = true;
            QAccessibleStateChangeEvent event(button, changed);
            QAccessible::updateAccessibility(&event);
        });
    }

    [[nodiscard]] void* interface_cast(QAccessible::InterfaceType type) override {
        // The action interface is a second base at its own address, so the cast must come before
        // the conversion to void*.
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // Climbs to the nearest ancestor that has an accessible interface, skipping plain layout
    // items. At the window's content item the window itself answers; a button in no window may end
    // up with no parent.
    [[nodiscard]] QAccessibleInterface* parent() const override {
        const QQuickItem* button = item();
        QQuickWindow* window = button->window();
        const QQuickItem* content = window != nullptr ? window->contentItem() : nullptr;
        for (QQuickItem* above = button->parentItem(); above != nullptr && above != content; above = above->parentItem()) {
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(above)) return accessible;
        }
        return window != nullptr ? QAccessible::queryAccessibleInterface(window) : nullptr;
    }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        const QObject* accessible = attached();
        if (accessible == nullptr) return {};
        if (kind == QAccessible::Name) return accessible->property("name").toString();
        if (kind == QAccessible::Description) return accessible->property("description").toString();
        return {};
    }

    [[nodiscard]] QAccessible::Role role() const override {
        const QObject* accessible = attached();
        const int role = accessible != nullptr ? accessible->property("role").toInt() : 0;
        // A missing attached object or a role of 0 falls back to Button.
        return role != 0 ? static_cast<QAccessible::Role>(role) : QAccessible::Button;
    }

    [[nodiscard]] QAccessible::State state() const override {
        const QQuickItem* button = item();
        QAccessible::State state;
        state.disabled = !button->isEnabled();
        // isVisible() already covers hidden ancestors; an opacity of 0 has to be tested
        // separately, because Qt Quick still calls such an item visible.
        state.invisible = button->window() == nullptr || !button->window()->isVisible() || !button->isVisible() ||
                          qFuzzyIsNull(button->opacity());
        state.focusable = button->activeFocusOnTab();
        state.focused = button->hasActiveFocus();
        // Looked up by name because QQuickItem has no such member; a button without the property
        // reads as not pressed.
        state.pressed = button->property("pressed").toBool();
        return state;
    }

    [[nodiscard]] QRect rect() const override {
        const QQuickItem* button = item();
        if (button->window() == nullptr) return {};
        const QPointF topLeft = button->mapToGlobal(QPointF(0, 0));
        // The corner is rounded but the size is truncated: a width of 99.6 is reported as 99.
        return {topLeft.toPoint(), QSize(static_cast<int>(button->width()), static_cast<int>(button->height()))};
    }

    [[nodiscard]] QStringList actionNames() const override { return {pressAction()}; }
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }

    void doAction(const QString& action) override {
        // The QML handler decides (ours press only while enabled).
        if (action == pressAction()) {
            // Invoked by name, since the attached object's class is private to Qt Quick; without
            // an attached object the press does nothing.
            if (QObject* accessible = attached()) QMetaObject::invokeMethod(accessible, "pressAction");
        }
    }

private:
    // The cast holds because the constructor accepts nothing but a QQuickItem.
    [[nodiscard]] QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }

    // The button's Accessible attached object (its name, role, and the press handler).
    [[nodiscard]] QObject* attached() const {
        for (QObject* child : item()->children()) {
            if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) return child;
        }
        return nullptr;
    }
};

// QML appends a number to the type name, as in ActionButton_QMLTYPE_12, hence the prefix match.
// Null leaves the object to other factories; a returned interface belongs to Qt.
QAccessibleInterface* accessibleButton(const QString& className, QObject* object) {
    for (const char* type : kButtonTypes) {
        if (className.startsWith(QLatin1String(type))) {
            auto* item = qobject_cast<QQuickItem*>(object);
            return item != nullptr ? new ButtonAccessible(item) : nullptr;
        }
    }
    return nullptr;
}

}  // namespace

void installButtonAccessibility() {
    QAccessible::removeFactory(accessibleButton);  // once, however often this is called
    QAccessible::installFactory(accessibleButton);
}

}  // namespace velvane::ui
