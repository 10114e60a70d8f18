/*
 * Drives download transfers through their states and checks what the list, its rows and the popup
 * that carries the list show of them. The fixture's destination leaves a transfer waiting for its
 * choice until the test declines it, so the tests decide when a state changes. Tests of order and
 * of kept widgets go through the service and the list; tests of a single row build it alone and
 * hand it prepared transfers with updateTransferRow(). The popup tests place a window and an
 * anchor on the screen, toggle the controller and measure whichever window it presents at that
 * moment.
 */
#include "app/collections/reader_row_label.h"
#include "app/interface-views/download_activity_controller.h"
#include "app/interface-views/download_activity_view_controller.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_popover.h"
#include "tests/app/interface-views/download_test_doubles.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/widget_input.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <deque>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::spinEventLoopUntil;
using Service = ReaderDownloadService;
using Identity = ChannelDownloadRow::Identity;

ChannelDownloadRow fileRow(const QString& name) {
    // Fresh identifiers keep two rows apart even when they carry the same file name.
    Identity id{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    // The parsed address is dereferenced unchecked, so the name must be one that can stand in a
    // URL as it is.
    return ChannelDownloadRow{id, name, *ChannelURL::parse(u"https://files.example.com/"_s + name),
                              std::nullopt, std::nullopt};
}

class DownloadActivityTest : public ::testing::Test {
protected:
    std::shared_ptr<test_support::HeldDownloadDestination> destination =
        std::make_shared<test_support::HeldDownloadDestination>();
    Service service{destination, std::make_shared<test_support::UnreachedFileDownloader>()};
    // The list keeps to the order destination, service, list: each is built from the one before
    // it, and destruction runs the other way, so the list goes before the service it points to.
    DownloadActivityViewController list{&service};

    QString statusOf(const ChannelDownloadRow& file) {
        // Works only for a file that the list shows at the moment, because the row and its label
        // are used without a check for null.
        return list.rowView(file.id)->findChild<ReaderRowLabel*>()->text();
    }
    QToolButton* actionOf(const ChannelDownloadRow& file) {
        // The button is found by a name ending in the placement's identifier, in capitals and
        // without braces. The row's own object name is built in the same way.
        return list.rowView(file.id)->findChild<QToolButton*>(
            u"download-transfer-action-"_s +
            file.id.placementID.toString(QUuid::WithoutBraces).toUpper());
    }
};

TEST_F(DownloadActivityTest, KeepsRowWidgetsAcrossChangesAndFollowsTheServiceOrder) {
    list.show();
    auto* empty = list.findChild<QLabel*>(u"downloads-activity-empty"_s);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), u"No downloads yet"_s);
    auto* heading = list.findChild<QLabel*>(u"downloads-activity-heading"_s);
    // QFontInfo gives the size really used. QFont::pixelSize() would return -1 for a font whose
    // size was set in points.
    EXPECT_GT(QFontInfo(heading->font()).pixelSize(), QFontInfo(empty->font()).pixelSize());

    const ChannelDownloadRow a = fileRow(u"a.pdf"_s), b = fileRow(u"b.pdf"_s),
                             c = fileRow(u"c.pdf"_s);
    for (const ChannelDownloadRow& file : {a, b, c}) {
        service.startDownload(file, nullptr, u"Notes"_s);
    }
    // Read without running the event loop first: the list has to take up a new transfer as soon as
    // startDownload() returns.
    EXPECT_EQ(list.displayedIDs(), (QList<Identity>{a.id, b.id, c.id}));
    EXPECT_FALSE(empty->isVisible());
    DownloadActivityRowView* rowA = list.rowView(a.id);
    DownloadActivityRowView* rowC = list.rowView(c.id);
    EXPECT_EQ(rowA->objectName(),
              u"download-transfer-"_s + a.id.placementID.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(statusOf(a), u"Choose a destination…"_s);
    // While the destination is being chosen, the row offers neither its button nor a menu entry.
    EXPECT_FALSE(actionOf(a)->isVisible());
    EXPECT_TRUE(rowA->actions().isEmpty());

    // One decline for each of the three transfers waiting. The service finishes them later, so the
    // event loop must run until none is active before the rows are read.
    for (int i = 0; i < 3; ++i) {
        destination->declineOldest();
    }
    ASSERT_TRUE(spinEventLoopUntil([&] { return service.activeTransferCount() == 0; }, 5s));
    EXPECT_EQ(statusOf(a), u"Cancelled"_s);
    EXPECT_EQ(actionOf(a)->accessibleName(), u"Retry a.pdf"_s);
    EXPECT_FALSE(actionOf(a)->icon().isNull()) << "a symbol even without an icon theme";
    ASSERT_EQ(rowA->actions().size(), 1);
    EXPECT_EQ(rowA->actions().first()->text(), u"Dismiss"_s);

    // Dismiss B from its menu; restart it: it comes back last, A and C keep their widgets.
    list.rowView(b.id)->actions().first()->trigger();
    EXPECT_EQ(list.displayedIDs(), (QList<Identity>{a.id, c.id}));
    service.startDownload(b, nullptr, std::nullopt);
    // A dismissed file has lost its place, so its restart puts it at the end: a, b, c becomes a, c
    // and then a, c, b.
    EXPECT_EQ(list.displayedIDs(), (QList<Identity>{a.id, c.id, b.id}));
    // The same pointers as before show that the rows were kept and not rebuilt, which would lose
    // focus or an open menu on them.
    EXPECT_EQ(list.rowView(a.id), rowA);
    EXPECT_EQ(list.rowView(c.id), rowC);

    // Retry from A's button keeps A's row first.
    actionOf(a)->click();
    EXPECT_EQ(statusOf(a), u"Choose a destination…"_s);
    EXPECT_EQ(list.rowView(a.id), rowA);
    EXPECT_EQ(list.displayedIDs().first(), a.id);
    // The restarted B and the retried A are active; C is still cancelled and does not count.
    EXPECT_EQ(service.activeTransferCount(), 2);
}

// The empty message is drawn over the list; a screen reader, which finds only the list, reads it
// there for as long as it is shown.
TEST_F(DownloadActivityTest, TheListSaysItIsEmptyToAScreenReader) {
    list.show();
    auto* transfers = list.findChild<QWidget*>(u"downloads-transfers"_s);
    ASSERT_NE(transfers, nullptr);
    // The interface is fetched once and asked again after the download starts, so the description
    // has to change on the same object.
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(transfers);
    EXPECT_EQ(read->text(QAccessible::Name), u"Transfers"_s);
    EXPECT_EQ(read->text(QAccessible::Description), u"No downloads yet"_s);
    const ChannelDownloadRow file = fileRow(u"a.pdf"_s);
    // The first row takes the empty message away, and the description must go with it, or a screen
    // reader would still hear that there are no downloads.
    service.startDownload(file, nullptr, u"Notes"_s);
    EXPECT_EQ(read->text(QAccessible::Description), QString());
}

TEST_F(DownloadActivityTest, ShowsProgressInSIUnits) {
    struct Case {
        std::optional<qint64> total;
        QString status;
        int maximum;
    };
    // Drives the row directly with the states a download passes through.
    const ChannelDownloadRow file = fileRow(u"big.zip"_s);
    // This row stands outside the list, so only the calls to updateTransferRow() below change what
    // it shows.
    DownloadActivityRowView row(&service, file.id, {});
    for (const Case& c :
         {Case{std::nullopt, u"1.5 MB"_s, 0}, Case{3'000'000, u"1.5 MB of 3.0 MB"_s, 3'000'000}}) {
        // 1,500,000 bytes read as 1.5 MB because a megabyte is taken as 1,000,000 bytes; with
        // 1,048,576 it would be about 1.4. Without a total the maximum is 0, which makes
        // QProgressBar show a busy bar with no percentage; with a total of 3,000,000 the maximum
        // is that number of bytes.
        Service::Transfer transfer{
            file, QUuid::createUuid(), std::nullopt,
            Service::Downloading{ChannelDownloadProgress(1'500'000, c.total)}};
        row.updateTransferRow(transfer);
        EXPECT_EQ(row.findChild<ReaderRowLabel*>()->text(), c.status);
        EXPECT_EQ(row.findChild<QProgressBar*>(u"download-transfer-progress"_s)->maximum(),
                  c.maximum);
    }
}

TEST_F(DownloadActivityTest, TipsAndNamesOfALongChannelNameOrFailureHoldItsStart) {
    // A Channel's name can run to hundreds of thousands of characters, and a failure's
    // description is not bounded either.
    const ChannelDownloadRow file = fileRow(u"notes.pdf"_s);
    DownloadActivityRowView row(&service, file.id, {});
    // Eleven characters repeated 20,000 times give 220,000, and the failure below has 200,000. The
    // tag and the ampersand are there because a tool tip can be taken for rich text, where both
    // have a meaning.
    const QString channel = u"Harbour <b>"_s.repeated(20'000);
    const QString failure = u"Refused & "_s.repeated(20'000);
    row.updateTransferRow({file, QUuid::createUuid(), channel, Service::Failed{failure}});
    const auto* name = row.findChild<DownloadFileNameLabel*>();
    const auto* status = row.findChild<ReaderRowLabel*>();
    EXPECT_EQ(name->toolTip(), plainToolTip(u"notes.pdf\n"_s + channel));
    EXPECT_EQ(status->toolTip(), plainToolTip(u"Failed: "_s + failure));
    EXPECT_EQ(name->accessibleName(), accessibleText(u"notes.pdf, "_s + channel));
    for (const QString& tip : {name->toolTip(), status->toolTip()}) {
        // The bound is a multiple of longestToolTip, so a tip may run past that length, as text
        // with escaped characters would, but its size depends on the constant and not on the
        // input.
        EXPECT_LT(tip.size(), 8 * longestToolTip);
    }
    EXPECT_EQ(row.findChild<QToolButton*>()->toolTip(), plainToolTip(u"Retry notes.pdf"_s));
}

// Why a file failed, or that it arrived, is said with the row and the button Tab stops at, and
// Tab goes on to the state itself; progress, which changes several times a second, is not.
TEST_F(DownloadActivityTest, ARowSaysHowItsTransferEndedWhereTabStops) {
    const ChannelDownloadRow file = fileRow(u"Maps.zip"_s);
    QWidget window;
    auto* row = new DownloadActivityRowView(&service, file.id, {});
    (new QVBoxLayout(&window))->addWidget(row);
    ASSERT_TRUE(test_support::showAndExpose(&window));
    // Keyboard focus is only given within an active window, so hasFocus() below would fail without
    // this wait.
    window.activateWindow();
    ASSERT_TRUE(spinEventLoopUntil([&] { return window.isActiveWindow(); }));
    QToolButton* action = row->findChild<QToolButton*>();
    const auto* status = row->findChild<ReaderRowLabel*>();
    // The order matters: the download in progress follows a failure, so its empty description also
    // proves that the text of the failure was removed from the row.
    const struct {
        Service::State state;
        QString described;
    } cases[] = {
        {Service::Failed{u"The file server returned HTTP 404."_s},
         u"Failed: The file server returned HTTP 404."_s},
        {Service::Downloading{ChannelDownloadProgress(1'500, 3'000)}, QString()},
        {Service::Completed{QUrl::fromLocalFile(u"/tmp/Maps.zip"_s)}, u"Downloaded"_s},
        {Service::Cancelled{}, u"Cancelled"_s},
    };
    // One row goes through all the cases, as a row in the list does, and each update replaces the
    // state before it.
    for (const auto& example : cases) {
        SCOPED_TRACE(example.described.toStdString());
        row->updateTransferRow({file, QUuid::createUuid(), u"Coastal Almanac"_s, example.state});
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(row);
        EXPECT_EQ(read->text(QAccessible::Name), u"Maps.zip, Coastal Almanac"_s);
        EXPECT_EQ(read->text(QAccessible::Description), example.described);
        // The button's description is compared only for the states that have one; for a download
        // in progress just the row's description is checked.
        if (!example.described.isEmpty()) {
            EXPECT_EQ(action->accessibleDescription(), example.described);
        }
        // The case before left the focus on the status, so it is put back on the button; one Tab
        // must then lead to the status.
        action->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(action->hasFocus());
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), status);
        // The status is named by its own text in every case, including the download in progress
        // that the row's description leaves out.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(QApplication::focusWidget())
                      ->text(QAccessible::Name),
                  transferStatusText(example.state));
    }
}

TEST_F(DownloadActivityTest, ARowCutsItsNameInTheMiddleAndItsStatusAfterThreeLines) {
    const ChannelDownloadRow file = fileRow(u"quarterly-harbour-report-with-every-appendix.pdf"_s);
    // In a column as the list holds its rows.
    QWidget list;
    // The local widget hides the fixture's member of the same name: the row lies in a plain column
    // here, not in the real list.
    auto* column = new QVBoxLayout(&list);
    column->setContentsMargins(0, 0, 0, 0);
    // Made with new because the column's widget becomes its parent and deletes it; the reference
    // only saves writing the pointer.
    auto* rowView = new DownloadActivityRowView(&service, file.id, {});
    DownloadActivityRowView& row = *rowView;
    column->addWidget(rowView);
    // The stretch takes the height left over. Without it the row would be pulled to the full 400
    // pixels, and the heights measured below would say nothing about the row's own layout.
    column->addStretch();
    // Eight repeats make 576 characters, far more than three lines can hold at a width of 300.
    const QString failure =
        u"The file server could not be reached because the connection was refused "_s.repeated(8);
    row.updateTransferRow({file, QUuid::createUuid(), u"Harbour"_s, Service::Failed{failure}});
    list.resize(300, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    // The name: one line in medium weight, its start and its extension kept.
    const auto* name = row.findChild<DownloadFileNameLabel*>();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->font().weight(), QFont::Medium);
    // Asks for the text as cut for a width of 140, so the result does not depend on how wide the
    // label was laid out.
    const QString shown = name->shownText(140);
    EXPECT_TRUE(shown.startsWith(u"quar"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u".pdf"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u'\u2026'));

    // The status: smaller, in the secondary colour, at most three lines, cut at the end.
    const auto* status = row.findChild<ReaderRowLabel*>();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_LT(QFontInfo(status->font()).pixelSize(), QFontInfo(name->font()).pixelSize());
    const QStringList lines = status->visibleLines(status->width());
    // The width the label really has is used, and the count is asserted because the last line is
    // read next.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.last().endsWith(u'\u2026'));
    // The label is exactly as high as its three lines, so no fourth line is shown in part and no
    // gap is left below.
    EXPECT_EQ(status->height(), 3 * ReaderRowLabel::lineHeight(status->font()));

    // A separator along the row's bottom edge, as wide as the row.
    const auto* separator = row.findChild<QFrame*>(u"download-transfer-separator"_s);
    ASSERT_NE(separator, nullptr);
    EXPECT_TRUE(separator->isVisible());
    // QRect::bottom() is the last pixel inside the rectangle, hence the height minus one.
    EXPECT_EQ(separator->geometry().bottom(), row.height() - 1);
    EXPECT_EQ(separator->width(), row.width());
}

TEST_F(DownloadActivityTest, ThePopupIsFramedAndShowsUnderItsItemWithinTheReaderWindow) {
    QWidget readerWindow;
    const QRect room = readerWindow.screen()->availableGeometry();
    readerWindow.setGeometry(room.left() + 60, room.top() + 40, 640, 480);
    auto* anchor = new QWidget(&readerWindow);
    // The anchor covers x from 592 to 623, so its centre is at 607. A list 460 wide centred under
    // it would reach to about 837, past the window's width of 640; the popup therefore has to move
    // left, and its arrow can no longer sit in its middle.
    anchor->setGeometry(640 - 48, 6, 32, 24);
    readerWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&readerWindow));
    DownloadActivityController controller(&service, &readerWindow);

    controller.toggle(anchor);
    ASSERT_TRUE(controller.isShown());
    auto* panel = qobject_cast<ReaderPopoverPanel*>(controller.presentationWindow());
    ASSERT_NE(panel, nullptr) << "a panel with a frame, a shadow and an arrow";
    EXPECT_EQ(panel->objectName(), u"downloads-popover"_s);
    const QRect placed = panel->geometry();
    // The window and the anchor are turned into screen coordinates, because the panel is a window
    // of its own and its geometry is given in those.
    const QRect windowArea(readerWindow.mapToGlobal(QPoint(0, 0)), readerWindow.size());
    EXPECT_GE(placed.left(), windowArea.left());
    EXPECT_LE(placed.right(), windowArea.right()) << "hangs past the window's right edge";
    const QRect anchorArea(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    EXPECT_EQ(panel->arrowEdge(), ReaderPopoverEdge::top);
    // The tip is counted from the panel's left edge, so adding both gives its place on the screen.
    // One pixel is allowed for rounding when a centre is halved.
    EXPECT_LE(std::abs(placed.left() + panel->arrowTip() - anchorArea.center().x()), 1);
    // The list keeps its size inside the frame.
    EXPECT_EQ(controller.contentController()->size(), QSize(460, 360));
}

TEST_F(DownloadActivityTest, TogglesAPopupThatDetachesIntoAFloatingWindow) {
    QWidget readerWindow;
    readerWindow.resize(800, 600);
    readerWindow.show();
    QWidget* anchor = new QWidget(&readerWindow);
    DownloadActivityController controller(&service, &readerWindow);
    auto* heading =
        controller.contentController()->findChild<QLabel*>(u"downloads-activity-heading"_s);

    controller.toggle(anchor);
    EXPECT_TRUE(controller.isShown());
    EXPECT_FALSE(controller.isDetached());
    EXPECT_TRUE(heading->isVisible());
    // Detaching moves the same content into another window. The heading is hidden there, since the
    // window's title already says what it holds, and must return when the list is attached again.
    controller.detach();
    QWidget* window = controller.presentationWindow();
    EXPECT_TRUE(controller.isDetached());
    EXPECT_EQ(window->objectName(), u"downloads-window"_s);
    EXPECT_EQ(window->windowTitle(), u"Downloads"_s);
    EXPECT_EQ(window->minimumSize(), QSize(360, 240));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(heading->isVisible());
    // The content's window is the one presented, so the list itself has moved and was not made a
    // second time.
    EXPECT_EQ(controller.contentController()->window(), window);

    // The toolbar button closes the detached list; the next press shows it attached again.
    controller.toggle(anchor);
    EXPECT_FALSE(controller.isShown());
    controller.toggle(anchor);
    // Closing forgets the detached state: the next press starts again with the attached popup.
    EXPECT_FALSE(controller.isDetached());
    EXPECT_TRUE(heading->isVisible());
}

TEST_F(DownloadActivityTest, ThePopupLiesWithinTheScreenAtTheWindowsRightEdge) {
    QWidget readerWindow;
    const QRect room = readerWindow.screen()->availableGeometry();
    // The window fills the whole area available, so the edge of the window and the edge of the
    // screen fall together and the popup has no room beyond it.
    readerWindow.setGeometry(room);
    auto* anchor = new QWidget(&readerWindow);
    anchor->setGeometry(room.width() - 60, 10, 32, 24);
    readerWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&readerWindow));
    DownloadActivityController controller(&service, &readerWindow);

    controller.toggle(anchor);
    ASSERT_TRUE(controller.isShown());
    const QRect shown = controller.presentationWindow()->geometry();
    EXPECT_TRUE(room.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width();
    // The point at the anchor's full height is the first row of pixels below it, so the popup may
    // touch the anchor but not cover it.
    EXPECT_GE(shown.top(), anchor->mapToGlobal(QPoint(0, anchor->height())).y());
    // The empty list's message stands whole in the middle of the list.
    auto* empty = controller.contentController()->findChild<QLabel*>(u"downloads-activity-empty"_s);
    ASSERT_NE(empty, nullptr);
    // The message is measured in the coordinates of the presented window, so that it can be
    // compared with that window's own rectangle; its centre may lie two pixels off.
    const QRect message(empty->mapTo(controller.presentationWindow(), QPoint(0, 0)), empty->size());
    EXPECT_TRUE(controller.presentationWindow()->rect().contains(message));
    EXPECT_LE(std::abs(message.center().x() - controller.presentationWindow()->width() / 2), 2);
    // The picture is made only when the variable names a folder, and none of the checks depends on
    // it.
    if (const QString folder = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
        !folder.isEmpty()) {
        // The screen as it shows: the window and the list over it.
        QImage screen(room.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&screen);
        // The image begins at the corner of the available area and not of the screen, so that
        // corner is taken off each position.
        painter.drawPixmap(readerWindow.pos() - room.topLeft(), readerWindow.grab());
        painter.drawPixmap(shown.topLeft() - room.topLeft(),
                           controller.presentationWindow()->grab());
        painter.end();
        screen.save(QDir(folder).filePath(u"downloads-popover-full-width.png"_s), "PNG");
    }
    // A click elsewhere in the window closes it.
    test_support::clickAt(&readerWindow, QPoint(40, room.height() / 2));
    EXPECT_FALSE(controller.isShown());
}

TEST_F(DownloadActivityTest, DraggingTheListByItsBackgroundDetachesIt) {
    QWidget readerWindow;
    readerWindow.resize(700, 500);
    auto* anchor = new QWidget(&readerWindow);
    anchor->setGeometry(300, 10, 32, 24);
    readerWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&readerWindow));
    DownloadActivityController controller(&service, &readerWindow);
    int reports = 0;
    // Counts the reports of a change in visibility; the test waits for them further down, since
    // they need not have come by the time the drag detaches the list.
    controller.setVisibilityChangedHandler([&] { ++reports; });
    controller.toggle(anchor);
    ASSERT_TRUE(controller.isShown());
    QWidget* attached = controller.presentationWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(attached));
    const QPoint attachedAt = attached->pos();
    auto* heading =
        controller.contentController()->findChild<QLabel*>(u"downloads-activity-heading"_s);
    // The middle of the heading serves as a piece of background to grip. It is kept in the panel's
    // coordinates for the first events and in screen coordinates for the later ones.
    const QPoint grip = heading->mapTo(attached, heading->rect().center());
    const QPoint pressedAt = attached->mapToGlobal(grip);

    QTest::mousePress(attached->windowHandle(), Qt::LeftButton, Qt::NoModifier, grip);
    // A press alone must not detach the list; it takes the movement that follows.
    EXPECT_FALSE(controller.isDetached());
    QTest::mouseMove(attached->windowHandle(), grip + QPoint(60, 40));
    ASSERT_TRUE(controller.isDetached());
    // The controller now presents another window, so it is asked for again, and the later events
    // go to that one instead of the panel first pressed.
    QWidget* window = controller.presentationWindow();
    EXPECT_EQ(window->objectName(), u"downloads-window"_s);
    // The movement that detaches the list counts as well: the window opens 60 to the right and 40
    // down from where the popup was, so the list does not jump away from the pointer.
    EXPECT_EQ(window->pos(), attachedAt + QPoint(60, 40));
    EXPECT_TRUE(spinEventLoopUntil([&] { return reports >= 2; }));

    // The window goes on following the pointer until the button is released, and stays there.
    const auto moveTo = [&](QPoint global) {
        // The window moves with the drag, so a fixed point within it would mean another place on
        // the screen each time. The position is therefore given for the screen and converted just
        // before the event is sent.
        QTest::mouseMove(window->windowHandle(), window->mapFromGlobal(global));
    };
    moveTo(pressedAt + QPoint(150, 90));
    EXPECT_EQ(window->pos(), attachedAt + QPoint(150, 90));
    // Offsets are counted from the first press and do not add up: after (150, 90), a pointer at
    // (-30, 120) puts the window at (-30, 120) from its start, not at (120, 210).
    moveTo(pressedAt + QPoint(-30, 120));
    EXPECT_EQ(window->pos(), attachedAt + QPoint(-30, 120));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        window->mapFromGlobal(pressedAt + QPoint(-30, 120)));
    // Sent after the release, so this movement must leave the window where it was.
    moveTo(pressedAt + QPoint(200, 200));
    EXPECT_EQ(window->pos(), attachedAt + QPoint(-30, 120));

    // Once detached, the window moves by its background too.
    const QPoint background = window->mapToGlobal(QPoint(window->width() / 2, 8));
    // The grip for the second drag lies 8 pixels below the window's top edge, halfway across. The
    // position is taken afresh, because this drag is measured from where the first one ended.
    const QPoint before = window->pos();
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      window->mapFromGlobal(background));
    moveTo(background + QPoint(25, -15));
    EXPECT_EQ(window->pos(), before + QPoint(25, -15));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        window->mapFromGlobal(background + QPoint(25, -15)));
    EXPECT_TRUE(controller.isDetached());
}

} // namespace
} // namespace orrisweave
