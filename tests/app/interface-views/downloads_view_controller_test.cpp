#include "app/interface-views/downloads_view_controller.h"
#include "app/shell/reader_contrast.h"
#include "tests/app/interface-views/download_test_doubles.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <deque>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::spinEventLoopUntil;

ChannelDownloadRow fileRow(const QString& name, std::optional<QString> type = std::nullopt) {
    ChannelDownloadRow::Identity id{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    return ChannelDownloadRow{id, name, *ChannelURL::parse(u"https://files.example.com/"_s + name),
                              std::nullopt, std::move(type)};
}

// Takes or refuses every selection, and records what it was handed.
class RecordingManager final : public DownloadsChannelManager {
public:
    bool setSelectedPlacement(const std::optional<QUuid>& placementID) override {
        received.push_back(placementID);
        return accepts;
    }
    bool accepts = false;
    std::vector<std::optional<QUuid>> received;
};

QString placementText(const ChannelDownloadRow& row) {
    return row.id.placementID.toString(QUuid::WithoutBraces).toUpper();
}

// The style draws a selected row's text in the highlighted-text colour; it reads at 4.5:1 on the
// selection colour, focused or not (the toolkit's white on middle blue reaches only 3.7:1).
TEST(DownloadsViewControllerTest, SelectedRowsTextReadsOnTheSelectionColour) {
    ReaderDownloadService service(std::make_shared<test_support::HeldDownloadDestination>(),
                                  std::make_shared<test_support::UnreachedFileDownloader>());
    DownloadsViewController controller(&service);
    const QPalette colours = controller.tableView()->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_GE(contrastRatio(colours.color(group, QPalette::HighlightedText),
                                colours.color(group, QPalette::Highlight)),
                  4.5)
            << group;
    }
}

TEST(DownloadsViewControllerTest, ShowsRowsRestoresRefusedSelectionsAndFollowsTransfers) {
    auto destination = std::make_shared<test_support::HeldDownloadDestination>();
    ReaderDownloadService service(destination,
                                  std::make_shared<test_support::UnreachedFileDownloader>());
    DownloadsViewController controller(&service);
    auto manager = std::make_shared<RecordingManager>();
    controller.setChannelManager(manager);
    controller.resize(800, 400);
    controller.show();
    EXPECT_TRUE(controller.findChild<QLabel*>(u"downloads-empty-state"_s)->isVisible());

    const ChannelDownloadRow a = fileRow(u"a.pdf"_s, u"PDF"_s), b = fileRow(u"b.zip"_s);
    controller.showRows({a, b}, b.id.placementID, u"Notes"_s);
    QTableView* table = controller.tableView();
    EXPECT_TRUE(table->isVisible());
    const auto text = [table](int row, int column) {
        return table->model()->index(row, column).data().toString();
    };
    EXPECT_EQ(text(0, 2), u"PDF"_s);
    EXPECT_EQ(text(1, 2), u"\u2014"_s);
    EXPECT_EQ(text(1, 1), u"\u2014"_s);
    EXPECT_EQ(table->selectionModel()->selectedRows().first().row(), 1);
    EXPECT_TRUE(manager->received.empty()); // the controller's own selection is not reported

    // Refused: the table goes back to the stored selection.
    table->selectRow(0);
    ASSERT_EQ(manager->received.size(), 1u);
    EXPECT_EQ(manager->received[0], a.id.placementID);
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return table->selectionModel()->selectedRows().value(0).row() == 1; }, 2s));
    EXPECT_EQ(manager->received.size(), 1u);

    // Download: the button stays disabled while the destination is asked for.
    auto* button = controller.findChild<QPushButton*>(u"download-"_s + placementText(a));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), u"Download a.pdf"_s);
    button->click();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(service.transfer(a.id)->channelName, u"Notes"_s);
    destination->declineOldest();
    ASSERT_TRUE(spinEventLoopUntil([&] { return button->isEnabled(); }, 2s));
    EXPECT_EQ(controller.findChild<QPushButton*>(u"download-"_s + placementText(a)), button);

    // From the keyboard: Return on the current row downloads it; again while it is active, not.
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_NE(service.transfer(a.id), nullptr);
    EXPECT_TRUE(service.transfer(a.id)->isActive());
    EXPECT_FALSE(button->isEnabled());
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(service.activeTransferCount(), 1);
    destination->declineOldest();
    ASSERT_TRUE(spinEventLoopUntil([&] { return button->isEnabled(); }, 2s));
}

} // namespace
} // namespace orrisweave

namespace orrisweave {
namespace {

// Only the rows on screen have a Download button.
TEST(DownloadsViewControllerTest, GivesButtonsToTheRowsOnScreenOnly) {
    auto destination = std::make_shared<test_support::HeldDownloadDestination>();
    ReaderDownloadService service(destination,
                                  std::make_shared<test_support::UnreachedFileDownloader>());
    DownloadsViewController controller(&service);
    controller.resize(800, 400);
    controller.show();
    std::vector<ChannelDownloadRow> rows;
    for (int index = 0; index < 1000; ++index) {
        rows.push_back(fileRow(u"file-"_s + QString::number(index) + u".pdf"_s, u"PDF"_s));
    }
    controller.showRows(rows, std::nullopt, u"Notes"_s);
    // Shown again at once, before the table has laid out its new rows.
    controller.showRows(rows, std::nullopt, u"Notes"_s);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qsizetype madeAtOnce = controller.findChildren<QPushButton*>().size();
    QApplication::processEvents();
    QTableView* table = controller.tableView();
    const auto buttonOf = [&](int row) {
        return controller.findChild<QPushButton*>(u"download-"_s + placementText(rows[row]));
    };
    const auto buttonCount = [&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return controller.findChildren<QPushButton*>().size();
    };
    const int onScreen = table->viewport()->height() / table->rowHeight(0) + 1;
    EXPECT_LE(madeAtOnce, onScreen + 1);
    EXPECT_GT(buttonCount(), 0);
    EXPECT_LE(buttonCount(), onScreen + 1);
    ASSERT_NE(buttonOf(0), nullptr);
    EXPECT_EQ(buttonOf(999), nullptr);

    // Scrolled to the end, the last rows have their buttons and the first ones none.
    table->scrollToBottom();
    QApplication::processEvents();
    EXPECT_LE(buttonCount(), onScreen + 1);
    ASSERT_NE(buttonOf(999), nullptr);
    EXPECT_EQ(buttonOf(0), nullptr);

    // A transfer of a row on screen disables its button; Return downloads a row without one.
    buttonOf(999)->click();
    EXPECT_FALSE(buttonOf(999)->isEnabled());
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_NE(service.transfer(rows[0].id), nullptr);
    EXPECT_EQ(service.activeTransferCount(), 2);
    // Back at the top, the first row's new button shows its transfer.
    table->scrollToTop();
    QApplication::processEvents();
    ASSERT_NE(buttonOf(0), nullptr);
    EXPECT_FALSE(buttonOf(0)->isEnabled());
    destination->declineOldest();
    destination->declineOldest();
    ASSERT_TRUE(spinEventLoopUntil([&] { return buttonOf(0)->isEnabled(); }, 2s));
}

TEST(DownloadsViewControllerTest, TheNameColumnTakesTheRoomTheOtherColumnsLeave) {
    auto destination = std::make_shared<test_support::HeldDownloadDestination>();
    ReaderDownloadService service(destination,
                                  std::make_shared<test_support::UnreachedFileDownloader>());
    DownloadsViewController controller(&service);
    controller.show();
    controller.showRows({fileRow(u"a.pdf"_s)}, std::nullopt, std::nullopt);
    QTableView* table = controller.tableView();
    const auto others = [table] {
        return table->columnWidth(1) + table->columnWidth(2) + table->columnWidth(3);
    };
    EXPECT_EQ(table->columnWidth(1), 175);
    EXPECT_EQ(table->columnWidth(2), 80);
    EXPECT_EQ(table->columnWidth(3), 100);

    struct Case {
        int width;
        bool scrolls;
    };
    for (const Case c : {Case{1000, false}, Case{300, true}, Case{900, false}}) {
        SCOPED_TRACE(c.width);
        controller.resize(c.width, 300);
        QApplication::processEvents();
        const int viewport = table->viewport()->width();
        EXPECT_EQ(table->columnWidth(0), std::max(viewport - others(), 140));
        EXPECT_EQ(table->horizontalHeader()->length() > viewport, c.scrolls);
    }

    // Each column keeps its own minimum; a narrower date column gives its room to the name.
    const int name = table->columnWidth(0);
    table->setColumnWidth(1, 100);
    EXPECT_EQ(table->columnWidth(1), 145);
    EXPECT_EQ(table->columnWidth(0), name + 175 - 145);
}

} // namespace
} // namespace orrisweave
