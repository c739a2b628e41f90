// The item map and the synthetic user over a small scene in a real offscreen window: delegates and
// effective flags in the map, clicks that reach each kind of handler (and only where a user could
// click), typing into text fields.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <set>

#include "tools/ui_map/ui_map.h"

namespace orvane {
namespace {

namespace uimap = orvane::uimap;

// Loads one QML scene into a real window for each test and drives it through the uimap calls for
// mapping, finding, clicking and typing. The scene's handlers add to int properties on its root,
// and the tests read these back, so a click is judged by what it caused as well as by its return
// value. The fixture builds a fresh scene each time, so the counters start at 0 and no test sees
// another's clicks or text. The positions and sizes below are part of the expectations: moving an
// item can change which one a click reaches.
constexpr char kScene[] = R"qml(
import QtQuick
import QtQuick.Controls.Basic

Item {
    id: root
    property int taps: 0
    property int mouseClicks: 0
    property int buttonClicks: 0
    property int clippedClicks: 0
    property int underClicks: 0

    Column {
        objectName: "rows"
        x: 10
        y: 20
        Repeater {
            model: 3
            Rectangle { objectName: "row" + index; width: 100; height: 10 }
        }
    }
    Item {
        objectName: "hiddenBox"
        visible: false
        Rectangle { objectName: "insideHidden"; width: 10; height: 10 }
    }
    Item {
        y: 60
        width: 100
        height: 40
        enabled: false
        Button { objectName: "disabledButton"; onClicked: root.buttonClicks++ }
    }
    Rectangle {
        objectName: "tapTarget"
        y: 120; width: 100; height: 40
        TapHandler { onTapped: root.taps++ }
    }
    MouseArea {
        objectName: "mouseTarget"
        x: 120; y: 120; width: 100; height: 40
        onClicked: root.mouseClicks++
    }
    Button {
        objectName: "button"
        x: 240; y: 120; width: 100; height: 40
        onClicked: root.buttonClicks++
    }
    Switch { objectName: "switchOff"; y: 180 }
    Switch { objectName: "switchOn"; x: 120; y: 180; checked: true }
    // A viewport 100 high over an area of 300: the area's own centre lies on "under".
    Item {
        y: 240; width: 200; height: 100
        clip: true
        MouseArea {
            objectName: "clipped"
            width: 200; height: 300
            onClicked: root.clippedClicks++
        }
    }
    MouseArea {
        objectName: "under"
        y: 340; width: 200; height: 200
        onClicked: root.underClicks++
    }
    TextField { objectName: "field"; y: 550; width: 150 }
    TextField { objectName: "otherField"; x: 160; y: 550; width: 100; focus: true }
    TextField { objectName: "disabledField"; x: 270; y: 550; width: 100; enabled: false }
}
)qml";

class UiMapTest : public testing::Test {
  protected:
    // A fatal failure in here makes gtest skip the test body, so the tests can use root_ without
    // checking it again.
    void SetUp() override {
        QQmlComponent component(&engine_);
        component.setData(kScene, QUrl());
        // The cast gives null both when creation fails and when the root is no QQuickItem. The
        // check has to come before the root is sized and parented below.
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_NE(root_, nullptr) << component.errorString().toStdString();
        window_.resize(400, 600);
        root_->setSize(QSizeF(400, 600));
        // This sets the visual parent only. Ownership stays with root_, which takes the item out
        // of the window when it deletes it.
        root_->setParentItem(window_.contentItem());
        // Positioners lay out in the polish before a frame: wait for one.
        QSignalSpy frame(&window_, &QQuickWindow::frameSwapped);
        // The spy is connected before the window is shown, so the first frame cannot pass unseen.
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        // The frame may already have come during the wait for exposure. QSignalSpy::wait() waits
        // for a new signal, and a still scene may not draw again, so the count is looked at first.
        ASSERT_TRUE(frame.count() > 0 || frame.wait(5000));
    }

    // A missing name is recorded as a failure but does not stop the test: the null is still
    // returned. A caller that dereferences the result needs the name to be in the scene.
    QQuickItem* item(const char* name) {
        QQuickItem* found = uimap::findItem(root_.get(), QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // An undeclared property reads as an invalid QVariant and so as 0, which means that an
    // expected 0 says something only for a name declared in kScene.
    int count(const char* property) { return root_->property(property).toInt(); }

    // Takes a new map on each call, so the entry shows the state at that moment, after earlier
    // clicks or typing. With no match the object is empty and its keys read as undefined, which
    // toBool() turns into false and toInt() into 0.
    QJsonObject entry(const QString& name) {
        for (const QJsonValue& value : uimap::itemMap(root_.get())) {
            if (value[QStringLiteral("name")] == name) {
                return value.toObject();
            }
        }
        return {};
    }

    // Members are destroyed in reverse order: the root item first, then the window it is shown in,
    // then the engine that created it. Reordering them would let the engine go while its items are
    // still alive.
    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
};

TEST_F(UiMapTest, MapsNamedItemsInDepthFirstOrderWithDelegatesAndEffectiveFlags) {
    const QJsonArray map = uimap::itemMap(root_.get());
    QStringList names;
    for (const QJsonValue& value : map) {
        names << value[QStringLiteral("name")].toString();
    }
    // The whole list is compared, so an extra, missing or doubled name fails as well as a wrong
    // order. The root and the plain Items around disabledButton and clipped have no objectName and
    // add no entry, yet their named children are listed, and so are hidden and disabled items.
    EXPECT_EQ(names, (QStringList{"rows", "row0", "row1", "row2", "hiddenBox", "insideHidden",
                                  "disabledButton", "tapTarget", "mouseTarget", "button",
                                  "switchOff", "switchOn", "clipped", "under", "field",
                                  "otherField", "disabledField"}));

    // Scene coordinates: the Column's offset plus the delegate's place in it.
    EXPECT_EQ(entry(QStringLiteral("row1")), (QJsonObject{{"name", "row1"},
                                                          {"x", 10},
                                                          {"y", 30},
                                                          {"width", 100},
                                                          {"height", 10},
                                                          {"visible", true},
                                                          {"enabled", true}}));
    // Flags are effective: an item shown inside a hidden one is hidden, a button inside a
    // disabled one disabled.
    EXPECT_FALSE(entry(QStringLiteral("insideHidden"))["visible"].toBool());
    // The two flags are independent: a disabled parent clears enabled and leaves visible alone.
    EXPECT_TRUE(entry(QStringLiteral("disabledButton"))["visible"].toBool());
    EXPECT_FALSE(entry(QStringLiteral("disabledButton"))["enabled"].toBool());
    // The button's own y is 0 and its parent's is 60, so 60 can only come from mapping to the
    // scene.
    EXPECT_EQ(entry(QStringLiteral("disabledButton"))["y"].toInt(), 60);

    // Compared as a QJsonValue, not through toBool(): a missing key would turn into false there
    // and pass for a switch that is off.
    EXPECT_EQ(entry(QStringLiteral("switchOff"))["checked"], QJsonValue(false));
    EXPECT_EQ(entry(QStringLiteral("switchOn"))["checked"], QJsonValue(true));
    EXPECT_FALSE(entry(QStringLiteral("tapTarget")).contains("checked"));

    // No text of any item: the map carries names, geometry and flags only.
    ASSERT_TRUE(uimap::typeText(item("field"), QStringLiteral("secret")));
    // Lists what may appear, not what must: "checked" is absent from most entries. The map is
    // taken again after the typing, when a text key would have something to carry, and a key added
    // to the map fails here until it is listed.
    const std::set<QString> allowed{"name",   "x",       "y",       "width",
                                    "height", "visible", "enabled", "checked"};
    for (const QJsonValue& value : uimap::itemMap(root_.get())) {
        for (const QString& key : value.toObject().keys()) {
            EXPECT_TRUE(allowed.contains(key)) << key.toStdString();
        }
    }
}

// The search reaches delegates made by the Repeater as well as declared items. An unknown name and
// a null root both give nullptr, and item() relies on the former to report a missing name.
TEST_F(UiMapTest, FindsTheFirstItemByNameOrNone) {
    QQuickItem* row = uimap::findItem(root_.get(), QStringLiteral("row2"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->objectName(), "row2");
    EXPECT_EQ(uimap::findItem(root_.get(), QStringLiteral("rows"))->objectName(), "rows");
    EXPECT_EQ(uimap::findItem(root_.get(), QStringLiteral("noSuchItem")), nullptr);
    EXPECT_EQ(uimap::findItem(nullptr, QStringLiteral("row2")), nullptr);
}

TEST_F(UiMapTest, ClickReachesEveryKindOfHandlerWhereAUserCouldClick) {
    const struct {
        const char* item;
        const char* counter;
    } cases[] = {{"tapTarget", "taps"},
                 {"mouseTarget", "mouseClicks"},
                 {"button", "buttonClicks"},
                 // Clicked in its visible part, not at its centre, which "under" covers.
                 {"clipped", "clippedClicks"}};
    // Each case has a counter of its own that starts at 0, so 1 means that the handler ran exactly
    // once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_TRUE(uimap::click(item(c.item)));
        EXPECT_EQ(count(c.counter), 1);
    }
    // The clipped area runs from y 240 to 540, with its centre at 390, but its viewport ends at
    // 340. A click at the centre would have landed on "under" and been counted here.
    EXPECT_EQ(count("underClicks"), 0);

    // The switches start in opposite states, so the two clicks cover both directions, off to on
    // and on to off.
    EXPECT_TRUE(uimap::click(item("switchOff")));
    EXPECT_TRUE(uimap::click(item("switchOn")));
    EXPECT_TRUE(item("switchOff")->property("checked").toBool());
    EXPECT_FALSE(item("switchOn")->property("checked").toBool());
    EXPECT_EQ(entry(QStringLiteral("switchOff"))["checked"], QJsonValue(true));

    // A second click is a click again (not swallowed as the tail of the first).
    EXPECT_TRUE(uimap::click(item("button")));
    // One click from the loop above plus this one.
    EXPECT_EQ(count("buttonClicks"), 2);
}

TEST_F(UiMapTest, ClickRefusesWhatAUserCannotClick) {
    EXPECT_FALSE(uimap::click(item("disabledButton")));
    EXPECT_FALSE(uimap::click(item("insideHidden")));
    EXPECT_FALSE(uimap::click(nullptr));
    // It has a size, so the missing window is what is left to refuse it for.
    QQuickItem windowless;
    windowless.setSize(QSizeF(10, 10));
    EXPECT_FALSE(uimap::click(&windowless));
    // A zero-sized item has nothing on screen to point at.
    item("row0")->setHeight(0);
    EXPECT_FALSE(uimap::click(item("row0")));
    // disabledButton adds to the same counter as the enabled button, so 0 shows that the refused
    // click did not reach its handler either.
    EXPECT_EQ(count("buttonClicks"), 0);
}

TEST_F(UiMapTest, TypesIntoTheNamedFieldOnlyIncludingTextBeyondAscii) {
    QQuickItem* field = item("field");
    // The other field starts with the focus, so text sent to whatever holds it would land there.
    // typeText has to move the focus first.
    ASSERT_TRUE(item("otherField")->hasActiveFocus());
    // Mixed case, a space, a digit and a sign, then one Cyrillic letter and an emoji that takes
    // two UTF-16 units: 7 characters in 8 QChars. Sending the halves of the pair wrongly would
    // show in the comparison.
    const QString text = QStringLiteral("Ab 1-ё😀");
    ASSERT_TRUE(uimap::typeText(field, text));
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(field->property("text").toString(), text);
    EXPECT_EQ(item("otherField")->property("text").toString(), "");

    // Typing goes on at the cursor, as a user's typing would.
    ASSERT_TRUE(uimap::typeText(field, QStringLiteral("z")));
    // A second call must neither select nor clear what is there, so the earlier text stays in
    // front of the new letter.
    EXPECT_EQ(field->property("text").toString(), text + u'z');

    EXPECT_FALSE(uimap::typeText(item("disabledField"), QStringLiteral("x")));
    EXPECT_EQ(item("disabledField")->property("text").toString(), "");
    EXPECT_FALSE(uimap::typeText(item("insideHidden"), QStringLiteral("x")));
}

}  // namespace
}  // namespace orvane
