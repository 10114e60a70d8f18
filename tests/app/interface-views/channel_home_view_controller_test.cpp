#include "app/collections/reader_image_loader.h"
#include "app/collections/reader_image_view.h"
#include "app/interface-views/channel_home_view_controller.h"
#include "app/shell/plain_text.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/uuid_text.h"
#include "core/network/installation_error.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"
#include "tests/support/widgets/bare_icon_theme.h"
#include "tests/support/widgets/text_ink.h"
#include "tests/support/widgets/widget_input.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

class RecordingSelector final : public ChannelInterfaceSelecting {
public:
    void selectChannel(const QUuid& channelID, const std::optional<QUuid>& viewID) override {
        selections.emplace_back(channelID, viewID);
        if (failure) {
            throw *failure;
        }
    }
    void presentError(const DescribedError& error) override {
        errors.push_back(error.errorDescription());
    }

    std::vector<std::pair<QUuid, std::optional<QUuid>>> selections;
    std::vector<QString> errors;
    std::optional<ChannelInstallationError> failure;
};

ChannelSnapshot everythingSnapshot() {
    const std::optional<QByteArray> bytes = test_support::readTestFile(test_support::sourceTreePath(
        QStringLiteral("tests/fixtures/manifests/valid/v9-everything.json")));
    return ChannelManifestDecoder().decode(*bytes,
                                           u"application/vnd.veldtwing.channel+json; version=9"_s);
}

QStringList labelNames(const QWidget& page) {
    QStringList names;
    for (const QLabel* label : page.findChildren<QLabel*>()) {
        if (label->objectName().startsWith(u"channel-home-"_s)) {
            names.append(label->objectName());
        }
    }
    names.sort();
    return names;
}

class ChannelHomeTest : public ::testing::Test {
protected:
    ChannelHomeTest() {
        page.setChannelManager(selector);
        page.resize(800, 600);
    }
    QLabel* label(const QString& name) const { return page.findChild<QLabel*>(name); }

    std::shared_ptr<RecordingSelector> selector = std::make_shared<RecordingSelector>();
    ChannelHomeViewController page;
};

TEST_F(ChannelHomeTest, ShowsTheChannelAndOneButtonPerInterfaceInOrder) {
    auto snapshot = std::make_shared<const ChannelSnapshot>(everythingSnapshot());
    page.showChannel(snapshot);
    EXPECT_EQ(label(u"channel-home-heading"_s)->text(), u"Home"_s);
    EXPECT_EQ(label(u"channel-home-title"_s)->text(), u"Everything"_s);
    EXPECT_EQ(label(u"channel-home-title"_s)->textFormat(), Qt::PlainText);
    EXPECT_EQ(label(u"channel-home-about"_s)->text(), u"A Channel for tests."_s);
    EXPECT_EQ(label(u"channel-home-owner"_s)->text(), u"Owner: @orrisweave-tests"_s);
    EXPECT_TRUE(label(u"channel-home-created"_s)->text().startsWith(u"Created: "_s));
    EXPECT_TRUE(label(u"channel-home-updated"_s)->text().startsWith(u"Last updated: "_s));
    EXPECT_EQ(label(u"channel-home-interfaces"_s)->text(), u"Interfaces"_s);
    EXPECT_EQ(label(u"channel-home-empty"_s), nullptr);

    const auto buttons = page.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), qsizetype(snapshot->views.size()));
    for (std::size_t index = 0; index < snapshot->views.size(); ++index) {
        const ChannelView& view = snapshot->views[index];
        auto* button =
            page.findChild<QPushButton*>(u"channel-home-interface-"_s + upperCaseUUIDText(view.id));
        ASSERT_NE(button, nullptr) << index;
        EXPECT_EQ(button->text(), view.name);
    }
    // A click opens that interface of this Channel.
    page.show();
    QTest::mouseClick(page.findChild<QPushButton*>(u"channel-home-interface-"_s +
                                                   upperCaseUUIDText(snapshot->views[2].id)),
                      Qt::LeftButton);
    ASSERT_EQ(selector->selections.size(), 1u);
    EXPECT_EQ(selector->selections[0].first, snapshot->channel.id);
    EXPECT_EQ(selector->selections[0].second, snapshot->views[2].id);

    // From the keyboard, Return on a focused button opens its interface too.
    QTest::keyClick(page.findChild<QPushButton*>(u"channel-home-interface-"_s +
                                                 upperCaseUUIDText(snapshot->views[0].id)),
                    Qt::Key_Return);
    ASSERT_EQ(selector->selections.size(), 2u);
    EXPECT_EQ(selector->selections[1].second, snapshot->views[0].id);
}

TEST_F(ChannelHomeTest, AnAmpersandInAViewNameShowsAsWrittenNotAsAMnemonic) {
    auto snapshot = std::make_shared<ChannelSnapshot>(everythingSnapshot());
    snapshot->views[0].name = u"Q&A"_s;
    snapshot->views[1].name = u"Tides && Times"_s;
    page.showChannel(snapshot);
    for (std::size_t index : {0u, 1u}) {
        const ChannelView& view = snapshot->views[index];
        auto* button =
            page.findChild<QPushButton*>(u"channel-home-interface-"_s + upperCaseUUIDText(view.id));
        ASSERT_NE(button, nullptr);
        // What a button draws: its text with every "&&" as "&" and a lone "&" as a mnemonic.
        QString drawn = button->text();
        EXPECT_EQ(drawn.replace(u"&&"_s, u"&"_s), view.name);
        EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty());
        EXPECT_TRUE(button->shortcut().isEmpty());
        EXPECT_EQ(button->accessibleName(), view.name);
    }
}

TEST_F(ChannelHomeTest, TheChannelsSymbolShowsWithoutAnIconTheme) {
    const test_support::BareIconTheme bare;
    ChannelHomeViewController bareHome;
    bareHome.showChannel(std::make_shared<const ChannelSnapshot>(everythingSnapshot()));
    auto* icon = bareHome.findChild<ReaderImageView*>(u"channel-home-icon"_s);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(test_support::drawsSomething(icon, 48));
}

TEST_F(ChannelHomeTest, AMegabyteOfTextShowsItsStartAndEndsInAnEllipsis) {
    auto snapshot = std::make_shared<ChannelSnapshot>(everythingSnapshot());
    const QString summary = u"tides "_s.repeated(200'000);
    snapshot->channel.name = u"N"_s.repeated(300'000);
    snapshot->channel.summary = summary;
    page.showChannel(snapshot);
    const QString about = label(u"channel-home-about"_s)->text();
    EXPECT_LT(about.size(), 5000);
    EXPECT_TRUE(about.endsWith(u'\u2026'));
    EXPECT_TRUE(summary.startsWith(about.chopped(1)));
    EXPECT_LT(label(u"channel-home-title"_s)->text().size(), 5000);
    // A name of one endless word still wraps within the page's column.
    EXPECT_LT(label(u"channel-home-title"_s)->minimumSizeHint().width(), 720);
    // Assistive tools get more of the text than shows, but not a megabyte.
    const QString spoken = label(u"channel-home-about"_s)->accessibleName();
    EXPECT_GT(spoken.size(), about.size());
    EXPECT_LE(spoken.size(), 4097);
    EXPECT_TRUE(summary.startsWith(spoken.chopped(1)));
    EXPECT_LE(label(u"channel-home-title"_s)->accessibleName().size(), 4097);

    if (const QString folder = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
        !folder.isEmpty()) {
        page.show();
        QTest::qWait(200);
        page.grab().save(QDir(folder).filePath(u"home-long-name.png"_s), "PNG");
    }
}

TEST_F(ChannelHomeTest, AnEndlessNameEndsInAnEllipsisOnItsLastShownLine) {
    auto snapshot = std::make_shared<ChannelSnapshot>(everythingSnapshot());
    ASSERT_TRUE(test_support::showAndExpose(&page));
    // One endless word, endless words, endless words read from the right, and endless lines.
    for (const QString& name : {u"N"_s.repeated(300'000), u"Harbour lights "_s.repeated(20'000),
                                u"\u0627\u0644\u0623\u0637\u0644\u0627\u0644 "_s.repeated(40'000),
                                u"A line of a name\n"_s.repeated(40)}) {
        SCOPED_TRACE(name.first(20).toStdString());
        snapshot->channel.name = name;
        page.showChannel(snapshot);
        QLabel* title = label(u"channel-home-title"_s);
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(title->text().endsWith(u'\u2026'));
        // The last shown line runs the lines after it on, joined by spaces.
        const auto joined = [](QString text) { return text.replace(u'\n', u' '); };
        const QString kept = test_support::keptStart(title->text()).remove(u'\u200B');
        EXPECT_TRUE(joined(name).startsWith(joined(kept)));
        EXPECT_LT(title->text().size(), 1000);
        // Every line the label holds shows whole, the ellipsis on the last, once the page is laid
        // out.
        EXPECT_TRUE(test_support::spinEventLoopUntil([&] {
            return title->width() > 0 && title->height() >= title->heightForWidth(title->width());
        })) << title->height()
            << " for " << title->heightForWidth(title->width());
        // The tool tip and assistive tools have more of the name than the page.
        EXPECT_EQ(title->toolTip(), plainToolTip(name));
        EXPECT_EQ(title->accessibleName(), accessibleText(name));
    }
}

TEST_F(ChannelHomeTest, ALongNameShowsWholeOnAsManyLinesAsItTakes) {
    auto snapshot = std::make_shared<ChannelSnapshot>(everythingSnapshot());
    ASSERT_TRUE(test_support::showAndExpose(&page));
    // About 300 characters in words, and a word of 140 letters, which breaks into six pieces
    // and so takes at most six lines in any font.
    const QString words = u"The Northern Harbour Field Notes, "_s.repeated(9);
    const QString word = u"Harbour"_s.repeated(20);
    for (const QString& name : {words, word}) {
        SCOPED_TRACE(name.first(20).toStdString());
        snapshot->channel.name = name;
        page.showChannel(snapshot);
        QLabel* title = label(u"channel-home-title"_s);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(QString(title->text()).remove(u'\u200B'), name);
        const int lineHeight = QFontMetrics(title->font()).lineSpacing();
        EXPECT_TRUE(test_support::spinEventLoopUntil([&] {
            return title->width() > 0 && title->height() >= title->heightForWidth(title->width());
        })) << title->height();
        // More lines than the four it used to be cut at.
        EXPECT_GT(title->height(), 4 * lineHeight + lineHeight / 2);
        EXPECT_TRUE(title->toolTip().isEmpty());
    }
}

TEST_F(ChannelHomeTest, ARightToLeftChannelReadsFromTheRightEdge) {
    auto snapshot = std::make_shared<ChannelSnapshot>(everythingSnapshot());
    // "The northern harbour", in Arabic, with the English texts of the page around it.
    snapshot->channel.name = u"\u0645\u0631\u0633\u0649 \u0627\u0644\u0634\u0645\u0627\u0644"_s;
    ASSERT_TRUE(test_support::showAndExpose(&page));
    page.showChannel(snapshot);
    QLabel* title = label(u"channel-home-title"_s);
    auto* icon = page.findChild<ReaderImageView*>(u"channel-home-icon"_s);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return title->width() > 0; }));
    QApplication::processEvents();
    const auto right = [this](QWidget* widget) {
        return widget->mapTo(&page, QPoint(widget->width(), 0)).x();
    };
    const auto inkRight = [this](QWidget* widget) {
        return widget->mapTo(&page, QPoint(test_support::TextInk(*widget).lastColumn(), 0)).x();
    };
    const auto inkLeft = [this](QWidget* widget) {
        return widget->mapTo(&page, QPoint(test_support::TextInk(*widget).firstColumn(), 0)).x();
    };
    // The icon stands at the right, the name just left of it.
    const int iconLeft = icon->mapTo(&page, QPoint(0, 0)).x();
    EXPECT_GT(iconLeft, page.width() / 2);
    EXPECT_LE(inkRight(title), iconLeft);
    EXPECT_GE(inkRight(title), iconLeft - 16 - 8);
    // Every other line, English ones too, ends at the same right edge as the icon.
    for (const QString& name :
         {u"channel-home-heading"_s, u"channel-home-owner"_s, u"channel-home-interfaces"_s}) {
        SCOPED_TRACE(name.toStdString());
        QLabel* line = label(name);
        ASSERT_NE(line, nullptr);
        EXPECT_NEAR(inkRight(line), right(icon), 4);
        EXPECT_GT(inkLeft(line), page.width() / 2);
    }
    const ChannelView& first = snapshot->views.front();
    auto* button =
        page.findChild<QPushButton*>(u"channel-home-interface-"_s + upperCaseUUIDText(first.id));
    ASSERT_NE(button, nullptr);
    EXPECT_NEAR(right(button), right(icon), 4);
    if (const QString folder = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
        !folder.isEmpty()) {
        page.grab().save(QDir(folder).filePath(u"home-right-to-left.png"_s), "PNG");
    }

    // A Channel read from the left puts everything back on the left.
    snapshot->channel.name = u"Field Notes"_s;
    page.showChannel(snapshot);
    QApplication::processEvents();
    EXPECT_LT(icon->mapTo(&page, QPoint(0, 0)).x(), page.width() / 2);
    QLabel* owner = label(u"channel-home-owner"_s);
    EXPECT_LT(inkLeft(owner), page.width() / 2);
}

// A page taller than the window scrolls; its rows keep the height their texts need from the
// moment they show, the name's row included, however narrow and short the window, in either
// reading direction. Rows laid out first into the height of the page before were squeezed, the
// name cut to a sliver, until the scroll area caught up.
TEST_F(ChannelHomeTest, ATallPageInAShortWindowShowsTheNameRowWhole) {
    auto snapshot = std::make_shared<ChannelSnapshot>(everythingSnapshot());
    snapshot->channel.summary =
        u"The tides along the northern harbour, charted week by week. "_s.repeated(12);
    const ChannelView view = snapshot->views.front();
    for (int index = 0; index < 30; ++index) {
        ChannelView copy = view;
        copy.id = QUuid::createUuid();
        copy.name = u"Tide table "_s + QString::number(index + 1);
        snapshot->views.push_back(copy);
    }
    const QString english = u"The Northern Harbour Field Notes"_s;
    // "The northern harbour", in Arabic, three times.
    const QString arabic =
        u"\u0645\u0631\u0633\u0649 \u0627\u0644\u0634\u0645\u0627\u0644 "_s.repeated(3).trimmed();
    struct Case {
        const char* trace;
        QString name;
        QSize window;
    };
    for (const Case& shown : {Case{"left to right, narrow", english, QSize(420, 300)},
                              Case{"right to left, narrow", arabic, QSize(420, 300)},
                              Case{"left to right, wide", english, QSize(1000, 300)},
                              Case{"right to left, wide", arabic, QSize(1000, 300)}}) {
        SCOPED_TRACE(shown.trace);
        // A page shown empty, as the window shows it before a Channel is chosen.
        ChannelHomeViewController home;
        home.resize(shown.window);
        ASSERT_TRUE(test_support::showAndExpose(&home));
        snapshot->channel.name = shown.name;
        home.showChannel(snapshot);
        auto* row = home.findChild<QWidget*>(u"channel-home-title-row"_s);
        auto* title = home.findChild<QLabel*>(u"channel-home-title"_s);
        auto* about = home.findChild<QLabel*>(u"channel-home-about"_s);
        auto* icon = home.findChild<ReaderImageView*>(u"channel-home-icon"_s);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(title, nullptr);
        ASSERT_NE(about, nullptr);
        ASSERT_NE(icon, nullptr);
        const auto whole = [](const QWidget* widget) {
            return widget->height() >= widget->heightForWidth(widget->width());
        };
        // Whenever the rows show, on every turn of the event loop, each has its height.
        for (int turn = 0; turn < 4; ++turn) {
            SCOPED_TRACE(turn);
            if (row->isVisible()) {
                EXPECT_TRUE(whole(row) && whole(title) && whole(about))
                    << "name row " << row->height() << " of " << row->heightForWidth(row->width())
                    << ", name " << title->height() << " of "
                    << title->heightForWidth(title->width()) << ", summary " << about->height()
                    << " of " << about->heightForWidth(about->width());
                EXPECT_GE(row->height(), icon->height());
            }
            QApplication::processEvents();
        }
        ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return row->isVisible(); }));
        // The name has the row's width but for the icon and the gap beside it.
        EXPECT_GE(title->width(), row->width() - icon->width() - 16 - 1);
        // Rows follow each other without overlapping.
        EXPECT_LE(row->mapTo(&home, QPoint(0, row->height())).y(),
                  about->mapTo(&home, QPoint(0, 0)).y());
    }
}

TEST_F(ChannelHomeTest, OptionalRowsAppearOnlyWithTheirValues) {
    ChannelSnapshot bare = everythingSnapshot();
    bare.channel.summary = u" \n\t "_s;
    bare.channel.ownerHandle.reset();
    bare.channel.createdAt.reset();
    bare.channel.updatedAt.reset();
    bare.channel.iconURL.reset();
    bare.views.clear();
    page.showChannel(std::make_shared<const ChannelSnapshot>(std::move(bare)));
    EXPECT_EQ(labelNames(page), (QStringList{u"channel-home-empty"_s, u"channel-home-heading"_s,
                                             u"channel-home-title"_s}));
    EXPECT_EQ(label(u"channel-home-empty"_s)->text(), u"This Channel has no interfaces yet."_s);
    EXPECT_TRUE(page.findChildren<QPushButton*>().isEmpty());
    // No icon address: the fallback shows and nothing loads.
    EXPECT_FALSE(page.iconView()->isLoading());

    ChannelSnapshot spaced = everythingSnapshot();
    spaced.channel.summary = u"  Kept as written.  "_s;
    page.showChannel(std::make_shared<const ChannelSnapshot>(std::move(spaced)));
    EXPECT_EQ(label(u"channel-home-about"_s)->text(), u"  Kept as written.  "_s);
    // Every row of the earlier page is gone.
    EXPECT_EQ(page.findChildren<QLabel*>(u"channel-home-empty"_s).size(), 0);
}

TEST_F(ChannelHomeTest, ButtonsDoNothingWithoutTheManagerAndShowItsErrors) {
    auto snapshot = std::make_shared<const ChannelSnapshot>(everythingSnapshot());
    page.showChannel(snapshot);
    selector->failure = ChannelInstallationError::notInstalled(QUuid());
    page.openInterface(0);
    ASSERT_EQ(selector->errors.size(), 1u);
    EXPECT_EQ(selector->errors[0],
              ChannelInstallationError::notInstalled(QUuid()).errorDescription());

    page.openInterface(99);
    EXPECT_EQ(selector->selections.size(), 1u);
    selector.reset();
    page.openInterface(0); // the manager is gone: nothing happens, nothing crashes
}

} // namespace
} // namespace orrisweave
