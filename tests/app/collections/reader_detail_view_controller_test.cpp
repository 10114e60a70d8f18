/*
 * Checks how ReaderDetailViewController shows texts of very different lengths: a long one appears
 * as its start with a button that opens the whole, a short one appears whole with no button. A
 * snapshot of one record is built first, then showRecord wraps that record as a placement, hands
 * it to the pane and runs pending events, after which labels and buttons are found by object name.
 * The long test can also save a picture of the pane's content.
 */
#include "app/collections/reader_detail_text.h"
#include "app/collections/reader_detail_view_controller.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_detail_scroll_view.h"
#include "tests/app/collections/detail_text_test_support.h"
#include "tests/support/snapshot_fixtures.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using reading_test::field;
using reading_test::text;
using reading_test::uuid;
using test_support::findByName;
using test_support::longText;

// A Channel of one record of a type named `typeName`, its title and summary in roles.
ChannelSnapshotPtr recordSnapshot(const QString& typeName, reading_test::Values values) {
    auto snapshot = std::make_shared<ChannelSnapshot>();
    ChannelObjectType type;
    type.id = uuid(100);
    type.key = u"article"_s;
    type.name = typeName;
    type.version = 1;
    // The fields given a role here show up as the pane's own title and summary labels, while note
    // and body are found under record-field names.
    type.display.titleField = u"title"_s;
    type.display.subtitleField = u"summary"_s;
    type.fields = {field(u"title"_s, ChannelFieldKind::text, true),
                   field(u"summary"_s, ChannelFieldKind::longText, false),
                   field(u"note"_s, ChannelFieldKind::text, false),
                   field(u"body"_s, ChannelFieldKind::longText, false)};
    snapshot->objectTypes = {type};
    // The record is made from the same type that is stored at index 0, which is where showRecord
    // looks for it.
    snapshot->records = {reading_test::record(uuid(200), type, std::move(values))};
    return snapshot;
}

void showRecord(ReaderDetailViewController& pane, const ChannelSnapshotPtr& snapshot) {
    // The snapshot must hold at least one record and one type, since neither access is checked.
    const ChannelRecord& record = snapshot->records.front();
    pane.showPlacementDetail(
        ChannelPlacementPresentation(ChannelPlacement::record(uuid(300), record.id),
                                     ChannelRecordPresentation(record, snapshot->objectTypes[0])),
        {}, snapshot);
    // Pending layout work has to run before a test measures the content's height.
    QApplication::processEvents();
}

// One label to check: its object name, the word its text repeats, and the most characters it may
// show before it is opened.
struct LongTextCase {
    QString name;
    QString word;
    qsizetype longest;
};

TEST(ReaderDetailLongText, EachTextShowsItsStartAndOpensWholeInAScrollingView) {
    // Every text runs to 64 KiB, each of its own words.
    const ChannelSnapshotPtr snapshot = recordSnapshot(
        longText(u"kind "_s, 65'536), {{u"title"_s, text(longText(u"title "_s, 65'536))},
                                       {u"summary"_s, text(longText(u"summary "_s, 65'536))},
                                       {u"note"_s, text(longText(u"note "_s, 65'536))},
                                       {u"body"_s, text(longText(u"body "_s, 65'536))}});
    ReaderDetailViewController pane(ChannelViewKind::browse);
    // The height of 640 is the unit for the bounds below: the content must stay under 3,840 at
    // first and under 5,120 after the texts have been opened.
    pane.resize(420, 640);
    ASSERT_TRUE(test_support::showAndExpose(&pane));
    showRecord(pane, snapshot);
    // Only the starts are laid out: the pane is a few screens tall, not hundreds.
    EXPECT_LT(pane.scrollView()->widget()->height(), 6 * 640);

    // The kind label shows the type's name, which is why the snapshot's type name is long too.
    // Title and kind share the limit for names, the other three the limit for texts.
    const std::vector<LongTextCase> cases{
        {u"browse-detail-title"_s, u"title "_s, longestShownName},
        {u"browse-detail-kind"_s, u"kind "_s, longestShownName},
        {u"browse-detail-summary"_s, u"summary "_s, longestShownText},
        {u"record-field-note"_s, u"note "_s, longestShownText},
        {u"record-field-body"_s, u"body "_s, longestShownText},
    };
    for (const LongTextCase& shown : cases) {
        const auto* label = findByName<QLabel>(&pane, shown.name);
        ASSERT_NE(label, nullptr);
        // The accessible name is bounded as well, so assistive tools are not handed all 65,536
        // characters.
        EXPECT_LE(label->accessibleName().size(), 4097);
        test_support::expectStartThenWhole(&pane, shown.name, longText(shown.word, 65'536),
                                           shown.longest, pane.scrollView()->viewport()->height());
    }
    // Opening the texts must not stretch the pane to their full length, because each scrolls
    // inside its own view.
    EXPECT_LT(pane.scrollView()->widget()->height(), 8 * 640);

    // Without this variable, or with an empty one, the test writes no picture.
    if (const QString folder = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
        !folder.isEmpty()) {
        // The summary opened, the other texts as they first show.
        showRecord(pane, snapshot);
        // A button's name is its label's name followed by "-full-text"; the short test looks for
        // its absence by the same pattern.
        findByName<ReaderActionButton>(&pane, u"browse-detail-summary-full-text"_s)->click();
        // The wait keeps the event loop running, so the opened text is laid out before the grab.
        QTest::qWait(200);
        // The whole document, beyond what the pane shows at once.
        pane.scrollView()->widget()->grab().save(
            QDir(folder).filePath(u"browse-detail-long-text.png"_s), "PNG");
    }
}

TEST(ReaderDetailLongText, AShortTextShowsWholeWithoutAButton) {
    // This pane is never shown, as label text and the presence of a button do not depend on
    // visibility.
    ReaderDetailViewController pane(ChannelViewKind::browse);
    showRecord(pane, recordSnapshot(u"Article"_s, {{u"title"_s, text(u"Tides"_s)}}));
    EXPECT_EQ(findByName<QLabel>(&pane, u"browse-detail-title"_s)->text(), u"Tides"_s);
    EXPECT_TRUE(
        pane.findChildren<ReaderActionButton*>(u"browse-detail-title-full-text"_s).isEmpty());
}

} // namespace
} // namespace orrisweave
