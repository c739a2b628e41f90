/*
 * Drives the executable picker through its real dialog in a window and checks what its coroutine
 * answers for a chosen file, for Cancel and for no window at all. The fixture makes a folder with
 * two empty files, starts the picker, points the dialog at that folder and waits for the file
 * entries to appear before anything is clicked. Answers arrive in a nested optional that tells
 * "not answered yet" from "answered with nothing". Two further tests need no dialog and call the
 * picker directly.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "app/presentation/widgets/executable_picker.h"

namespace orvane {
namespace {

// The outer optional is filled once the task ends; the inner one is the answer itself, empty when
// no file was chosen. `out` is a reference kept across the suspension, so it must outlive the
// wait.
QCoro::Task<> record(QCoro::Task<std::optional<QString>> task,
                     std::optional<std::optional<QString>>& out) {
    out = co_await task;
}

// The first item below `root` that `match` accepts; the dialog's own items carry no names of ours.
template <typename Match>
QQuickItem* findItem(QQuickItem* root, const Match& match) {
    // Searches depth first and tests a parent before its children. It follows the visual tree,
    // which also reaches items that are not QObject children of `root`.
    if (root == nullptr) {
        return nullptr;
    }
    if (match(root)) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, match)) {
            return found;
        }
    }
    return nullptr;
}

void click(QQuickView& view, QQuickItem* item) {
    // A QQuickView's scene coordinates are its window coordinates, so the mapped centre can be
    // clicked directly.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
}

QQuickItem* button(QQuickView& view, const QString& text) {
    return findItem(view.contentItem(), [&](QQuickItem* item) {
        // Matching the class by name avoids Qt's private headers. The visibility test passes over
        // hidden buttons with the same text.
        return item->inherits("QQuickAbstractButton") && item->isVisible() &&
               item->property("text").toString() == text;
    });
}

class ExecutablePickerTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        for (const char* name : {"tool", "other"}) {
            QFile file(dir_.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        view_.resize(800, 600);
        view_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    }

    // Opens the picker in the fixture folder and waits for the file list.
    QObject* open(std::optional<std::optional<QString>>& result) {
        // The member keeps the coroutine alive while the dialog is open. The dialog is looked up
        // on the next line without a wait, so the picker has to create it before it first
        // suspends.
        waiting_.emplace(record(ExecutablePicker::pickExecutable(&view_), result));
        QObject* dialog = view_.findChild<QObject*>("executablePickerDialog");
        if (dialog == nullptr) {
            // ASSERT macros need a function returning void, so the failure is recorded by hand and
            // the caller checks for null.
            ADD_FAILURE() << "no dialog";
            return nullptr;
        }
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(dir_.path()));
        return dialog;
    }

    QQuickItem* fileEntry(const QString& name) {
        QQuickItem* entry = nullptr;
        // The folder is read in the background, so the tree is searched afresh on each poll until
        // the entry exists; after five seconds the caller gets null.
        const bool listed = QTest::qWaitFor(
            [&] {
                entry = findItem(view_.contentItem(), [&](QQuickItem* item) {
                    return item->objectName().startsWith("fileDialogDelegate") &&
                           item->property("fileName").toString() == name;
                });
                return entry != nullptr;
            },
            5000);
        return listed ? entry : nullptr;
    }

    QTemporaryDir dir_;
    QQuickView view_;
    // Declared last, so the coroutine is destroyed before the window it works with.
    std::optional<QCoro::Task<>> waiting_;
};

TEST_F(ExecutablePickerTest, AnswersTheChosenFile) {
    std::optional<std::optional<QString>> result;
    QObject* dialog = open(result);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("nameFilters").toStringList(), ExecutablePicker::nameFilters());

    QQuickItem* entry = fileEntry("tool");
    ASSERT_NE(entry, nullptr);
    click(view_, entry);
    QQuickItem* openButton = button(view_, "Open");
    ASSERT_NE(openButton, nullptr);
    click(view_, openButton);

    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    ASSERT_TRUE(result->has_value());
    // The answer uses the platform's separators, backslashes on Windows, while filePath() gives
    // forward slashes.
    EXPECT_EQ(**result, QDir::toNativeSeparators(dir_.filePath("tool")));
    // The dialog goes away with the answer.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return view_.findChild<QObject*>("executablePickerDialog") == nullptr; }, 5000));
}

TEST_F(ExecutablePickerTest, CancelAnswersNothing) {
    std::optional<std::optional<QString>> result;
    ASSERT_NE(open(result), nullptr);
    // Cancelling waits for the list too, so the dialog is fully up when its button is looked for.
    ASSERT_NE(fileEntry("tool"), nullptr);
    QQuickItem* cancelButton = button(view_, "Cancel");
    ASSERT_NE(cancelButton, nullptr);
    click(view_, cancelButton);

    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_FALSE(result->has_value());
}

TEST(ExecutablePickerOutcomeTest, OnlyLocalFilesAreAnswered) {
    ExecutablePicker picker;
    picker.choose(QUrl::fromLocalFile("/opt/app/run"));
    EXPECT_EQ(picker.chosen(), QDir::toNativeSeparators("/opt/app/run"));
    picker.choose(QUrl("https://example.org/run.exe"));
    // This also shows that a refused address clears the path chosen before it.
    EXPECT_FALSE(picker.chosen().has_value());
    picker.choose(QUrl());
    EXPECT_FALSE(picker.chosen().has_value());
}

TEST(ExecutablePickerOutcomeTest, WithoutAWindowThereIsNoPicker) {
    std::optional<std::optional<QString>> result;
    auto waiting = record(ExecutablePicker::pickExecutable(nullptr), result);
    // Checked without running the event loop: with no window the coroutine must finish at once.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

}  // namespace
}  // namespace orvane
