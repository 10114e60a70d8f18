/*
 * Builds the details view of a search result from a title, an optional description and an address,
 * then checks its labels, its link and its accessibility. The tests reach its parts by object
 * name, so renaming a part in the view breaks them. The popover test and the long-text test show
 * real windows, because exposure and laid-out heights matter there; the others read the properties
 * of a widget that is not shown. The link is tested by emitting its click signal, which must reach
 * the opener the owner has set.
 */
#include "app/collections/reader_detail_text.h"
#include "app/reading-views/search_result_detail_view_controller.h"
#include "app/shell/reader_detail_scroll_view.h"
#include "app/shell/reader_popover.h"
#include "app/shell/reader_text_size.h"
#include "app/shell/reader_url_text_view.h"
#include "tests/app/collections/detail_text_test_support.h"
#include "tests/support/widgets/accessibility_audit.h"
#include "tests/support/widgets/widget_input.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Parsed while the program starts and dereferenced without a check, so the literal has to stay an
// address that ChannelURL::parse accepts.
const ChannelURL pageURL = *ChannelURL::parse(u"https://example.com/a?b=1"_s);

// A missing label gives a marker text instead of a null dereference, so a renamed label fails its
// comparison readably and the test goes on.
QString labelText(const QWidget& view, const QString& name) {
    const auto* label = view.findChild<QLabel*>(name);
    return label == nullptr ? u"<missing>"_s : label->text();
}

TEST(SearchResultDetailViewControllerTest, ShowsTheResultWithItsHeadings) {
    // The markup and the outer spaces must both come back unchanged. The text format check further
    // down makes sure the markup is also drawn as written.
    SearchResultDetailViewController detail({u"<i>Title</i>"_s, u"  kept  "_s, pageURL});

    EXPECT_EQ(detail.objectName(), u"search-detail"_s);
    EXPECT_EQ(detail.sizeHint(), QSize(420, 340));
    EXPECT_EQ(labelText(detail, u"search-detail-title"_s), u"<i>Title</i>"_s);
    EXPECT_EQ(labelText(detail, u"search-detail-description-heading"_s), u"Description"_s);
    EXPECT_EQ(labelText(detail, u"search-detail-description"_s), u"  kept  "_s);
    EXPECT_EQ(labelText(detail, u"search-detail-link-heading"_s), u"Link"_s);
    // The title, the description and the two headings make four; the link is a text view and is
    // not counted. The assertion also keeps the loop below from passing on an empty list.
    ASSERT_EQ(detail.wrappingLabels().size(), 4);
    for (const QLabel* label : detail.wrappingLabels()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->wordWrap());
    }
    const QFont title = detail.findChild<QLabel*>(u"search-detail-title"_s)->font();
    EXPECT_EQ(title.pixelSize(), readerTextSize(20));
    EXPECT_EQ(title.weight(), QFont::DemiBold);
    EXPECT_EQ(detail.findChild<QLabel*>(u"search-detail-description"_s)->font().pixelSize(),
              readerTextSize(13));
    const auto* link = detail.findChild<ReaderURLTextView*>(u"search-detail-link"_s);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->linkStyle());
}

// As the results show it: in a popover, which a screen reader finds as a dialog named by the
// result's title, every control in it named.
TEST(SearchResultDetailViewControllerTest, ItsPopoverIsADialogNamedByTheTitleWithItsControlsNamed) {
    QWidget window;
    window.resize(600, 400);
    auto* anchor = new QPushButton(u"Details"_s, &window);
    ASSERT_TRUE(test_support::showAndExpose(&window));
    // Declared after the window it is given, so it is destroyed first; a stack object must not be
    // left for a parent widget to delete.
    ReaderPopover popover(&window);
    auto* detail =
        new SearchResultDetailViewController({u"Tide tables"_s, u"Twice a day"_s, pageURL});
    detail->resize(SearchResultDetailViewController::preferredContentSize);
    popover.setContentWidget(detail);
    popover.showRelativeTo(anchor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));

    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(&popover);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->role(), QAccessible::Dialog);
    EXPECT_EQ(own->text(QAccessible::Name), u"Tide tables"_s);
    for (const std::string& fault : test_support::accessibilityFaults(popover)) {
        ADD_FAILURE() << fault;
    }
}

TEST(SearchResultDetailViewControllerTest, SaysSoWhenThereIsNoDescription) {
    // Both ways of having nothing to show: no value, and a value of white space alone. The second
    // counts as missing although a real description keeps its outer spaces.
    for (const std::optional<QString>& description :
         {std::optional<QString>(), std::optional<QString>(u" \n\t "_s)}) {
        SearchResultDetailViewController detail({u"T"_s, description, pageURL});
        EXPECT_EQ(labelText(detail, u"search-detail-description"_s),
                  u"No description available."_s);
    }
}

TEST(SearchResultDetailViewControllerTest, OpensTheLinkOnlyThroughItsOwner) {
    SearchResultDetailViewController detail({u"T"_s, std::nullopt, pageURL});
    auto* link = detail.findChild<ReaderURLTextView*>(u"search-detail-link"_s);
    ASSERT_NE(link, nullptr);
    // Without an owner's opener a click does nothing.
    Q_EMIT link->anchorClicked(pageURL.toQUrl());

    // Holds exactly one address at the end, so the click made before an opener was set is dropped
    // and not replayed later. The signal runs its slots before the emit returns, so no event loop
    // is needed.
    QList<ChannelURL> opened;
    detail.setOpenURL([&](const ChannelURL& url) { opened.append(url); });
    Q_EMIT link->anchorClicked(pageURL.toQUrl());
    EXPECT_EQ(opened, QList<ChannelURL>{pageURL});
}

TEST(SearchResultDetailViewControllerTest, ALongTitleOrDescriptionShowsItsStartAndOpensWhole) {
    using test_support::longText;
    // One pair of texts with the object names of the labels expected to be cut. In the second case
    // the title is short, so only the description is listed.
    struct Case {
        QString title;
        QString description;
        // The texts that show only their start.
        QStringList cut;
    };
    // Long texts, and a description just long enough to be cut under a short title.
    const Case cases[] = {
        {longText(u"title "_s, 65'536),
         longText(u"description "_s, 65'536),
         {u"search-detail-title"_s, u"search-detail-description"_s}},
        {u"Tides"_s, longText(u"description "_s, 600), {u"search-detail-description"_s}},
    };
    for (const Case& c : cases) {
        SearchResultDetailViewController detail({c.title, c.description, pageURL});
        // The heights compared below come from the layout, so the view has to be shown first.
        ASSERT_TRUE(test_support::showAndExpose(&detail));
        auto* scroll = detail.findChild<ReaderDetailScrollView*>();
        ASSERT_NE(scroll, nullptr);
        // Only the starts are laid out: the content is a screen or two tall, not hundreds.
        EXPECT_LT(scroll->widget()->height(),
                  3 * SearchResultDetailViewController::preferredContentSize.height());
        EXPECT_EQ(detail.wrappingLabels().size(), 4);
        if (const QString folder = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
            !folder.isEmpty()) {
            detail.grab().save(QDir(folder).filePath(u"search-detail-long-text.png"_s), "PNG");
        }
        for (const QString& name : c.cut) {
            // The name picks both the full text and the length limit. Any name other than the
            // title's is compared with the description, so another kind of cut label would need
            // its own branch.
            const bool isTitle = name == u"search-detail-title"_s;
            test_support::expectStartThenWhole(&detail, name, isTitle ? c.title : c.description,
                                               isTitle ? longestShownName : longestShownText,
                                               scroll->viewport()->height());
        }
        // Every text still shows whole at the width it ends with.
        for (const QLabel* label : detail.findChildren<QLabel*>()) {
            // heightForWidth is what the wrapped text needs at the label's present width; a lower
            // label would clip its last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << label->objectName().toStdString();
        }
    }
}

} // namespace
} // namespace orrisweave
