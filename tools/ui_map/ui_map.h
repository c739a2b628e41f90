#pragma once

// A Qt Quick scene as a driver sees it: the items that carry an objectName, and the clicks and keys
// a user would give them. The input goes through the window's own event delivery, so handlers,
// mouse areas and controls react as they do to a real mouse and keyboard; Qt Test is not needed.

#include <QImage>
#include <QJsonArray>
#include <QString>

class QQuickItem;
class QQuickWindow;

namespace orvane::uimap {

// Every item under `root` (itself included) that has a non-empty objectName, walking childItems()
// so that Repeater and ListView delegates are found, in depth-first order. Each entry: name, x, y,
// width, height (scene coordinates, rounded), visible and enabled (effective: the item's and every
// ancestor's), and checked where the item has a bool `checked` property. No text of any item.
QJsonArray itemMap(QQuickItem* root);

// The first item (depth-first over childItems()) with this objectName, or null.
QQuickItem* findItem(QQuickItem* root, const QString& name);

// The first item with this objectName that is shown: hidden subtrees are skipped, so a page kept
// below another one is not found. Null when none is.
QQuickItem* findVisibleItem(QQuickItem* root, const QString& name);

// A left click at the centre of the item's visible rectangle (its own, cut by clipping ancestors
// and the window), delivered by the window as a user's mouse moves, presses and releases. False
// when the item is not visible, not enabled, has no window or nothing of it is on screen.
bool click(QQuickItem* item);

// Gives the item active focus (clicking it first when it is a text input without focus) and types
// `text` as key presses and releases, one character each: the Qt::Key of an ASCII character, the
// text alone for the rest. False when the item cannot take active focus.
bool typeText(QQuickItem* item, const QString& text);

// The window's content as an image (QQuickWindow::grabWindow()).
QImage shot(QQuickWindow* window);

}  // namespace orvane::uimap
