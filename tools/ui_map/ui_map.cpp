#include "tools/ui_map/ui_map.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace orvane::uimap {
namespace {

void collect(QQuickItem* item, QJsonArray& out) {
    if (!item->objectName().isEmpty()) {
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QJsonObject entry{{QStringLiteral("name"), item->objectName()},
                          {QStringLiteral("x"), qRound(rect.x())},
                          {QStringLiteral("y"), qRound(rect.y())},
                          {QStringLiteral("width"), qRound(rect.width())},
                          {QStringLiteral("height"), qRound(rect.height())},
                          // QQuickItem keeps both as effective values: its own and its ancestors'.
                          {QStringLiteral("visible"), item->isVisible()},
                          {QStringLiteral("enabled"), item->isEnabled()}};
        const QMetaObject* meta = item->metaObject();
        const int checked = meta->indexOfProperty("checked");
        if (checked >= 0 && meta->property(checked).metaType().id() == QMetaType::Bool) {
            entry[QStringLiteral("checked")] = meta->property(checked).read(item).toBool();
        }
        out.append(entry);
    }
    for (QQuickItem* child : item->childItems()) {
        collect(child, out);
    }
}

QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// What of the item a user can see, and so point at: a list scrolled half out of its viewport is
// clicked in the visible half, not at a centre that lies on whatever is drawn there instead.
QRectF visibleRect(const QQuickItem* item) {
    QRectF rect = sceneRect(item);
    for (const QQuickItem* ancestor = item->parentItem(); ancestor != nullptr;
         ancestor = ancestor->parentItem()) {
        if (ancestor->clip()) {
            rect &= sceneRect(ancestor);
        }
    }
    return rect & QRectF(QPointF(0, 0), item->window()->size());
}

// Input events carry strictly rising timestamps, as the platform's do: handlers measure presses
// and taps by them.
ulong nextTimestamp() {
    static QElapsedTimer clock;
    static ulong last = 0;
    if (!clock.isValid()) {
        clock.start();
    }
    last = std::max(last + 1, static_cast<ulong>(clock.elapsed()));
    return last;
}

void sendMouse(QQuickWindow* window, QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, position, position, window->mapToGlobal(position), button, buttons,
                      Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    event.setTimestamp(nextTimestamp());
    QCoreApplication::sendEvent(window, &event);
}

struct Keystroke {
    int key = 0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// The key a keyboard reports for an ASCII character; others come as text alone (key 0), as a
// compose sequence or an input method delivers them.
Keystroke keystroke(char32_t c) {
    switch (c) {
        case U'\r':
        case U'\n':
            return {Qt::Key_Return};
        case U'\t':
            return {Qt::Key_Tab};
        case U'\b':
            return {Qt::Key_Backspace};
        case 0x1b:
            return {Qt::Key_Escape};
        case 0x7f:
            return {Qt::Key_Delete};
        default:
            break;
    }
    if (c >= U'a' && c <= U'z') {
        return {static_cast<int>(c - U'a' + Qt::Key_A)};
    }
    if (c >= U'A' && c <= U'Z') {
        return {static_cast<int>(c - U'A' + Qt::Key_A), Qt::ShiftModifier};
    }
    // Printable ASCII keys are numbered by their character (Qt::Key_Space … Qt::Key_AsciiTilde).
    if (c >= 0x20 && c < 0x7f) {
        return {static_cast<int>(c)};
    }
    return {};
}

bool isTextInput(const QQuickItem* item) {
    return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

}  // namespace

QJsonArray itemMap(QQuickItem* root) {
    QJsonArray out;
    if (root != nullptr) {
        collect(root, out);
    }
    return out;
}

namespace {

QQuickItem* find(QQuickItem* root, const QString& name, bool shownOnly) {
    if (root == nullptr || (shownOnly && !root->isVisible())) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = find(child, name, shownOnly)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    return find(root, name, false);
}

QQuickItem* findVisibleItem(QQuickItem* root, const QString& name) {
    return find(root, name, true);
}

bool click(QQuickItem* item) {
    if (item == nullptr || item->window() == nullptr || !item->isVisible() || !item->isEnabled()) {
        return false;
    }
    const QRectF rect = visibleRect(item);
    if (rect.isEmpty()) {
        return false;
    }
    QQuickWindow* window = item->window();
    const QPointF centre = rect.center();
    // The pointer arrives before it presses: hover handlers and the grab see what they would.
    sendMouse(window, QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton);
    sendMouse(window, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    sendMouse(window, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    return true;
}

bool typeText(QQuickItem* item, const QString& text) {
    if (item == nullptr || item->window() == nullptr || !item->isVisible() || !item->isEnabled()) {
        return false;
    }
    // A text input takes focus from the click as it does from a user's (controls select, place
    // the cursor or open the input method on it); anything else is given focus directly.
    if (!item->hasActiveFocus() && isTextInput(item)) {
        click(item);
    }
    if (!item->hasActiveFocus()) {
        item->forceActiveFocus(Qt::OtherFocusReason);
    }
    if (!item->hasActiveFocus()) {
        return false;
    }
    QQuickWindow* window = item->window();
    for (const char32_t c : text.toUcs4()) {
        const Keystroke stroke = keystroke(c);
        // A keyboard's Return gives a carriage return, whatever ended the line it was typed from.
        const QString character = c == U'\n' ? QStringLiteral("\r") : QString::fromUcs4(&c, 1);
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, stroke.key, stroke.modifiers, character);
            event.setTimestamp(nextTimestamp());
            QCoreApplication::sendEvent(window, &event);
        }
    }
    return true;
}

QImage shot(QQuickWindow* window) {
    return window != nullptr ? window->grabWindow() : QImage();
}

}  // namespace orvane::uimap
