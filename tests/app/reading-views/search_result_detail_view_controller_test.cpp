#include "app/reading-views/search_result_detail_view_controller.h"
#include "app/shell/reader_text_size.h"
#include "app/shell/reader_url_text_view.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

const ChannelURL pageURL = *ChannelURL::parse(u"https://example.com/a?b=1"_s);

QString labelText(const QWidget& view, const QString& name) {
    const auto* label = view.findChild<QLabel*>(name);
    return label == nullptr ? u"<missing>"_s : label->text();
}

TEST(SearchResultDetailViewControllerTest, ShowsTheResultWithItsHeadings) {
    SearchResultDetailViewController detail({u"<i>Title</i>"_s, u"  kept  "_s, pageURL});

    EXPECT_EQ(detail.objectName(), u"search-detail"_s);
    EXPECT_EQ(detail.sizeHint(), QSize(420, 340));
    EXPECT_EQ(labelText(detail, u"search-detail-title"_s), u"<i>Title</i>"_s);
    EXPECT_EQ(labelText(detail, u"search-detail-description-heading"_s), u"Description"_s);
    EXPECT_EQ(labelText(detail, u"search-detail-description"_s), u"  kept  "_s);
    EXPECT_EQ(labelText(detail, u"search-detail-link-heading"_s), u"Link"_s);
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

TEST(SearchResultDetailViewControllerTest, SaysSoWhenThereIsNoDescription) {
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

    QList<ChannelURL> opened;
    detail.setOpenURL([&](const ChannelURL& url) { opened.append(url); });
    Q_EMIT link->anchorClicked(pageURL.toQUrl());
    EXPECT_EQ(opened, QList<ChannelURL>{pageURL});
}

} // namespace
} // namespace orrisweave
