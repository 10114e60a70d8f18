#include "app/interface-views/downloads_view_controller.h"
#include "app/interface-views/save_panel_download_destination.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/accessibility_audit.h"
#include "tests/support/widgets/accessibility_events.h"
#include "tests/support/widgets/widget_input.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The Downloads table as a screen reader meets it: what the accessibility events it receives
// name while the keyboard moves through the table, and where the focus goes after a download's
// file dialog.

namespace orrisweave {
namespace {

using test_support::AccessibilityEvent;
using test_support::AccessibilityEventRecorder;
using test_support::spinEventLoopUntil;

ChannelDownloadRow fileRow(const QString& name, std::optional<QString> type) {
    ChannelDownloadRow::Identity id{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    const QString path = QString::fromLatin1(QUrl::toPercentEncoding(name));
    return ChannelDownloadRow{id, name, *ChannelURL::parse(u"https://files.example.com/"_s + path),
                              std::nullopt, std::move(type)};
}

// Finishes every download at once, or holds each until it is cancelled.
class ScriptedDownloader final : public ChannelFileDownloading {
public:
    explicit ScriptedDownloader(bool finishes) : finishes_(finishes) {}

    QCoro::Task<void> download(ChannelURL, ChannelDownloadDestination,
                               ChannelDownloadProgressHandler progress,
                               TaskCancellationHandle cancellation) override {
        if (finishes_) {
            progress(ChannelDownloadProgress(10, 10));
            co_return;
        }
        progress(ChannelDownloadProgress(1, 10));
        TaskWakeup never;
        co_await never.wait(cancellation);
    }

private:
    bool finishes_;
};

// The Downloads view in a window of its own, below a search field where the focus starts.
class DownloadsScreenReaderTest : public ::testing::Test {
protected:
    explicit DownloadsScreenReaderTest(bool downloadsFinish = true)
        : service_(std::make_shared<SavePanelDownloadDestination>(),
                   std::make_shared<ScriptedDownloader>(downloadsFinish)) {}

    void SetUp() override {
        auto* layout = new QVBoxLayout(&window_);
        field_ = new QLineEdit(&window_);
        controller_ = new DownloadsViewController(&service_, &window_);
        layout->addWidget(field_);
        layout->addWidget(controller_);
        window_.resize(900, 400);
        controller_->showRows(rows_, std::nullopt, u"Coastal Almanac"_s);
        ASSERT_TRUE(test_support::showAndExpose(&window_));
        window_.activateWindow();
        ASSERT_TRUE(spinEventLoopUntil([this] { return window_.isActiveWindow(); }, 5s));
        field_->setFocus(Qt::OtherFocusReason);
    }

    QTableView* table() const { return controller_->tableView(); }

    QPushButton* downloadButton(int row) const {
        return controller_->findChild<QPushButton*>(
            u"download-"_s +
            rows_[size_t(row)].id.placementID.toString(QUuid::WithoutBraces).toUpper());
    }

    const std::vector<ChannelDownloadRow> rows_{
        fileRow(u"Tide table 2027.pdf"_s, u"PDF"_s), fileRow(u"Lighthouses.csv"_s, u"CSV"_s),
        fileRow(u"Harbour chart.png"_s, u"PNG"_s), fileRow(u"Notice to mariners.txt"_s, u"TXT"_s)};
    ReaderDownloadService service_;
    QWidget window_;
    QLineEdit* field_ = nullptr;
    DownloadsViewController* controller_ = nullptr;
};

// The row as a screen reader reads a table row: its cells' names in order.
ORRISWEAVE_CALLS_HIDDEN_CLASSES QString rowAsRead(QTableView* table, int row) {
    QAccessibleTableInterface* cells =
        QAccessible::queryAccessibleInterface(table)->tableInterface();
    QStringList names;
    for (int column = 0; column < cells->columnCount(); ++column) {
        names.append(cells->cellAt(row, column)->text(QAccessible::Name));
    }
    return names.join(u", "_s);
}

ORRISWEAVE_CALLS_HIDDEN_CLASSES void expectEventNamesCurrentCell(const AccessibilityEvent& event,
                                                                 QTableView* table) {
    SCOPED_TRACE(test_support::describe(event));
    QAccessibleInterface* whole = QAccessible::queryAccessibleInterface(table);
    QAccessibleInterface* cell = whole->child(event.child);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->tableCellInterface(), nullptr);
    EXPECT_EQ(event.row, table->currentIndex().row());
    EXPECT_EQ(event.column, table->currentIndex().column());
    EXPECT_EQ(event.name.toStdString(),
              table->currentIndex().siblingAtColumn(0).data().toString().toStdString());
    EXPECT_TRUE(cell->state().focused);
    EXPECT_EQ(whole->indexOfChild(cell), event.child);
}

TEST_F(DownloadsScreenReaderTest, EveryFocusAndSelectionEventNamesTheRowTheKeysMoveTo) {
    AccessibilityEventRecorder recorder;
    // The interface counts what is drawn: four rows of four columns.
    QAccessibleTableInterface* cells =
        QAccessible::queryAccessibleInterface(table())->tableInterface();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->rowCount(), 4);
    EXPECT_EQ(cells->columnCount(), 4);

    const struct {
        Qt::Key key;
        int row;
    } steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 3},
                 {Qt::Key_Up, 2},   {Qt::Key_Up, 1},   {Qt::Key_Up, 0}};
    table()->setFocus(Qt::TabFocusReason);
    // The table, then the row it starts on.
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return recorder.eventsOf(QAccessible::Focus, table()).size() >= 2; }, 5s));
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row);
        recorder.clear();
        QTest::keyClick(window_.windowHandle(), step.key);
        ASSERT_EQ(table()->currentIndex().row(), step.row);
        const std::vector<AccessibilityEvent> focus = recorder.eventsOf(QAccessible::Focus);
        ASSERT_EQ(focus.size(), 1u);
        expectEventNamesCurrentCell(focus.front(), table());
        EXPECT_EQ(focus.front().name.toStdString(), rows_[size_t(step.row)].fileName.toStdString());
        const std::vector<AccessibilityEvent> added = recorder.eventsOf(QAccessible::SelectionAdd);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added.front().row, step.row) << test_support::describe(added.front());
        EXPECT_EQ(added.front().name.toStdString(), rows_[size_t(step.row)].fileName.toStdString());
        // Read as a row, the row's own text comes first.
        const ChannelDownloadRow& file = rows_[size_t(step.row)];
        const QString read =
            file.fileName + u", \u2014, "_s + *file.fileType + u", Download "_s + file.fileName;
        EXPECT_EQ(rowAsRead(table(), step.row).toStdString(), read.toStdString());
    }
}

TEST_F(DownloadsScreenReaderTest, TabbingInAnnouncesTheTableAndThenItsCurrentRowOnly) {
    AccessibilityEventRecorder recorder;
    QTest::keyClick(window_.windowHandle(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), table());
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return recorder.eventsOf(QAccessible::Focus, table()).size() >= 2; }, 5s));
    const std::vector<AccessibilityEvent> focus = recorder.eventsOf(QAccessible::Focus);
    ASSERT_EQ(focus.size(), 2u);
    EXPECT_EQ(focus[0].child, -1) << test_support::describe(focus[0]);
    EXPECT_EQ(focus[0].role, QAccessible::Table);
    expectEventNamesCurrentCell(focus[1], table());
    EXPECT_EQ(focus[1].name.toStdString(), "Tide table 2027.pdf");
}

// The table is one stop for Tab and Shift+Tab: the field before it and the table take turns,
// and no Download button takes the focus from them.
TEST_F(DownloadsScreenReaderTest, TabAndShiftTabStopAtTheTableAlone) {
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(int(key));
        field_->setFocus(Qt::OtherFocusReason);
        for (int presses = 0; presses < 6; ++presses) {
            QTest::keyClick(window_.windowHandle(), key);
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            EXPECT_TRUE(focused == table() || focused == field_)
                << focused->objectName().toStdString();
        }
    }
}

// A screen reader asks for the place of every object an event tells of: each must have one,
// and no question may find a child its table does not know.
TEST_F(DownloadsScreenReaderTest, EveryObjectAKeyWalkTellsOfHasItsPlaceInTheTree) {
    test_support::WarningCatcher warnings;
    AccessibilityEventRecorder recorder(true);
    QTest::keyClick(window_.windowHandle(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), table());
    const Qt::Key keys[] = {Qt::Key_Down,  Qt::Key_Down, Qt::Key_Right, Qt::Key_Right,
                            Qt::Key_Right, Qt::Key_Up,   Qt::Key_Left,  Qt::Key_End,
                            Qt::Key_Home,  Qt::Key_Tab,  Qt::Key_Tab,   Qt::Key_Backtab};
    for (const Qt::Key key : keys) {
        QTest::keyClick(window_.windowHandle(), key,
                        key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::processEvents();
    }
    ASSERT_FALSE(recorder.events().empty());
    for (const AccessibilityEvent& event : recorder.events()) {
        EXPECT_TRUE(event.placedInParent) << test_support::describe(event);
    }
    for (const QString& warning : warnings.warnings()) {
        EXPECT_FALSE(warning.contains(u"invalid child"_s)) << warning.toStdString();
    }
}

// The Download cell is a button: a screen reader hears one that it can press, and Space on it
// downloads, as Space on a search result's Details cell shows the details.
TEST_F(DownloadsScreenReaderTest, TheDownloadCellIsAPushButton) {
    AccessibilityEventRecorder recorder;
    table()->setFocus(Qt::TabFocusReason);
    table()->setCurrentIndex(table()->model()->index(1, 2));
    recorder.clear();
    QTest::keyClick(window_.windowHandle(), Qt::Key_Right);
    ASSERT_EQ(table()->currentIndex().column(), 3);
    const std::vector<AccessibilityEvent> focus = recorder.eventsOf(QAccessible::Focus);
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus.front().role, QAccessible::PushButton) << test_support::describe(focus.front());
    EXPECT_EQ(focus.front().name, u"Download Lighthouses.csv"_s);
    QAccessibleInterface* cell =
        QAccessible::queryAccessibleInterface(table())->tableInterface()->cellAt(1, 3);
    ASSERT_NE(cell->actionInterface(), nullptr);
    EXPECT_TRUE(
        cell->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The button itself, in what centres it in the cell.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(downloadButton(1));
    EXPECT_EQ(button->role(), QAccessible::PushButton);
    EXPECT_TRUE(button->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    ASSERT_EQ(cell->childCount(), 1);
    EXPECT_EQ(button->parent(), cell->child(0));
    EXPECT_EQ(cell->child(0)->parent(), cell);
    // Pressing the cell as a screen reader does downloads the file.
    cell->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_NE(service_.transfer(rows_[1].id), nullptr);
    service_.cancelDownload(rows_[1].id);
}

// Without files the table is hidden; Tab stops at what stands in its place instead, and a screen
// reader says why there is nothing, as it says the table when there is something.
TEST_F(DownloadsScreenReaderTest, TabbingInWithoutFilesSaysThereAreNone) {
    controller_->showRows({}, std::nullopt, u"Coastal Almanac"_s);
    ASSERT_TRUE(table()->isHidden());
    AccessibilityEventRecorder recorder(true);
    QTest::keyClick(window_.windowHandle(), Qt::Key_Tab);
    auto* empty = controller_->findChild<QWidget*>(u"downloads-empty-state"_s);
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(spinEventLoopUntil([&] { return !recorder.eventsOf(QAccessible::Focus).empty(); }));
    EXPECT_EQ(QApplication::focusWidget(), empty);
    const std::vector<AccessibilityEvent> focus = recorder.eventsOf(QAccessible::Focus);
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus.front().name, u"No files available to download"_s)
        << test_support::describe(focus.front());
    EXPECT_TRUE(focus.front().placedInParent);
    // Once there are files the table takes the stop again.
    controller_->showRows(rows_, std::nullopt, u"Coastal Almanac"_s);
    field_->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(window_.windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), table());
}

// What a Download press left the focus on once its file dialog is answered with Return.
class DownloadFocusReturnTest : public DownloadsScreenReaderTest {
protected:
    explicit DownloadFocusReturnTest(bool downloadsFinish = true)
        : DownloadsScreenReaderTest(downloadsFinish) {}

    // Presses Space on the focused control and answers the dialog with Return.
    void downloadThroughDialog() {
        QTest::keyClick(window_.windowHandle(), Qt::Key_Space);
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(spinEventLoopUntil(
            [&] {
                dialog =
                    window_.findChild<QFileDialog*>(SavePanelDownloadDestination::dialogObjectName);
                return dialog != nullptr && dialog->isVisible() && dialog->isActiveWindow();
            },
            10s));
        dialog->selectFile(folder_.filePath(u"saved.pdf"_s));
        const QPointer<QFileDialog> answered(dialog);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
        ASSERT_TRUE(
            spinEventLoopUntil([&] { return answered.isNull() || !answered->isVisible(); }, 10s));
        // The window manager gives the reader its window back.
        window_.activateWindow();
        ASSERT_TRUE(spinEventLoopUntil([&] { return window_.isActiveWindow(); }, 10s));
    }

    QTemporaryDir folder_;
};

TEST_F(DownloadFocusReturnTest, GoesBackToTheRowsDownloadButton) {
    downloadButton(1)->setFocus(Qt::OtherFocusReason);
    downloadThroughDialog();
    ASSERT_TRUE(spinEventLoopUntil(
        [&] {
            return service_.transfer(rows_[1].id) != nullptr &&
                   !service_.transfer(rows_[1].id)->isActive();
        },
        10s));
    EXPECT_EQ(QApplication::focusWidget(), downloadButton(1));
}

TEST_F(DownloadFocusReturnTest, SpaceOnTheDownloadCellDownloadsTheRowsFile) {
    table()->setFocus(Qt::TabFocusReason);
    table()->setCurrentIndex(table()->model()->index(2, 3));
    downloadThroughDialog();
    ASSERT_TRUE(spinEventLoopUntil(
        [&] {
            return service_.transfer(rows_[2].id) != nullptr &&
                   !service_.transfer(rows_[2].id)->isActive();
        },
        10s));
    EXPECT_EQ(service_.transfer(rows_[1].id), nullptr);
}

class HeldDownloadFocusReturnTest : public DownloadFocusReturnTest {
protected:
    HeldDownloadFocusReturnTest() : DownloadFocusReturnTest(false) {}
};

// While the file downloads its button is disabled: the row holds the focus until it is back.
TEST_F(HeldDownloadFocusReturnTest, WaitsOnTheRowForTheButtonToComeBack) {
    downloadButton(1)->setFocus(Qt::OtherFocusReason);
    downloadThroughDialog();
    ASSERT_TRUE(spinEventLoopUntil([&] { return QApplication::focusWidget() == table(); }, 10s));
    EXPECT_EQ(table()->currentIndex().row(), 1);
    EXPECT_FALSE(downloadButton(1)->isEnabled());
    service_.cancelDownload(rows_[1].id);
    ASSERT_TRUE(spinEventLoopUntil([&] { return downloadButton(1)->isEnabled(); }, 10s));
    EXPECT_EQ(QApplication::focusWidget(), downloadButton(1));
}

} // namespace
} // namespace orrisweave
