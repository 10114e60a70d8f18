#include "app/reading-views/article_reader_view_controller.h"
#include "app/reading-views/article_web_page.h"
#include "app/reading-views/publication_article_cache.h"
#include "app/reading-views/publication_view_controller.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/reader_preferences.h"
#include "app/shell/sidebar_model.h"
#include "app/shell/sidebar_outline_view.h"
#include "tests/app/application/assembled_reader_window_test.h"
#include "tests/app/reading-views/article_reader_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/widget_input.h"

#include <QApplication>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using reading_views_test::evaluate;
using reading_views_test::pageText;
using test_support::spinEventLoopUntil;
using Reader = ArticleReaderViewController;

const QString companion = u"Reader's Companion"_s;
const QString almanac = u"Coastal Almanac"_s;

// A saved copy long enough to scroll through for a while.
QByteArray longArticle() {
    const QByteArray paragraph = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing.</p>\n";
    return "<!DOCTYPE html><html lang=\"en\"><head><title>Notes</title></head><body>"
           "<p>Saved notes</p>" +
           paragraph.repeated(3000) + "</body></html>";
}

// The reader used the way a person uses it: clicks on the sidebar's rows and the mouse wheel over
// the article, in the window the application assembles, and started again over the same storage
// folder. Offline, an article's check fails and its saved copy stays on screen.
class ReaderWindowReadingPositionTest : public ::testing::Test, protected AssembledReaderStorage {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(launch()); }

    // Starts the reader; a reader already running is quit first, its library written.
    void launch() {
        if (reader_) {
            reader_->manager_.flushLibrary();
            reader_.reset();
        }
        reader_ = std::make_unique<AssembledReaderWindow>();
        reader_->launch(QSize(1280, 800));
        ASSERT_NE(reader_->content_, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&reader_->window_));
        reader_->window_.activateWindow();
        ASSERT_TRUE(spinEventLoopUntil(
            [this] { return QApplication::activeWindow() == &reader_->window_; }));
        // The starters are listed once they are stored.
        ASSERT_TRUE(
            spinEventLoopUntil([this] { return !reader_->channelNamed(companion).isNull(); }, 60s));
        // After a restart a Channel's views are listed once its stored content has been read.
        ASSERT_TRUE(spinEventLoopUntil(
            [this] {
                return reader_->viewNamed(reader_->channelNamed(companion), u"Notes"_s).has_value();
            },
            60s));
        outline_ = reader_->window_.findChild<SidebarOutlineView*>(u"sidebar-outline"_s);
        ASSERT_NE(outline_, nullptr);
    }

    QModelIndex channelRow(const QString& name) const {
        const QUuid id = reader_->channelNamed(name);
        const QAbstractItemModel* model = outline_->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(SidebarModel::IdentifierRole).toUuid() == id) {
                return index;
            }
        }
        return {};
    }

    QModelIndex viewRow(const QString& channel, const QString& view) const {
        const QUuid channelID = reader_->channelNamed(channel);
        const std::optional<ChannelView> shown = reader_->viewNamed(channelID, view);
        if (!shown) {
            return {};
        }
        if (!reader_->manager_.isChannelExpanded(channelID)) {
            reader_->manager_.setChannelExpanded(true, channelID);
        }
        const QModelIndex parent = channelRow(channel);
        outline_->expand(parent);
        const QAbstractItemModel* model = outline_->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data(SidebarModel::IdentifierRole).toUuid() == shown->id) {
                return index;
            }
        }
        return {};
    }

    // Clicks the row the way the platform delivers a click to the window.
    void clickRow(const QModelIndex& index) {
        ASSERT_TRUE(index.isValid());
        // A row shows once the outline has laid out its Channel's expansion.
        ASSERT_TRUE(spinEventLoopUntil([&] {
            outline_->scrollTo(index);
            return !outline_->visualRect(index).isEmpty();
        }));
        const QRect area = outline_->visualRect(index);
        test_support::clickAt(outline_->viewport(), area.center());
    }

    void showView(const QString& channel, const QString& view, ChannelViewKind kind) {
        ASSERT_NO_FATAL_FAILURE(clickRow(viewRow(channel, view)));
        ASSERT_EQ(reader_->content_->activeInterfaceKind(),
                  std::optional<ContentInterfaceKind>(kind))
            << view.toStdString();
    }

    Reader* articleReader() const {
        auto* publication = reader_->window_.findChild<PublicationViewController*>();
        return publication != nullptr ? publication->articleReader() : nullptr;
    }

    QWebEnginePage* page() const { return articleReader()->webView()->page(); }

    double scrollY() const { return evaluate(page(), u"window.scrollY"_s).toDouble(); }

    // The article's page once it shows the saved copy, faded in.
    bool waitForSavedCopy() {
        return spinEventLoopUntil(
            [&] {
                return articleReader()->pageOpacity() == 1.0 &&
                       pageText(page()).startsWith(u"Saved notes"_s);
            },
            120s);
    }

    // The offset stored in the reader's preferences for the article, as a new reader reads it.
    std::optional<double> storedOffset(const ChannelURL& article) const {
        const QVariant stored =
            readerPreferences()->value(Reader::offsetsKey).toMap().value(article.absoluteString());
        return stored.isValid() ? std::optional(stored.toDouble()) : std::nullopt;
    }

    // The page answers where it is a moment after it is left.
    bool waitForStoredOffset(const ChannelURL& article, double expected) const {
        return spinEventLoopUntil(
            [&] { return std::abs(storedOffset(article).value_or(-1) - expected) <= 1; }, 60s);
    }

    bool waitForScrollPosition(double expected) {
        return spinEventLoopUntil([&] { return std::abs(scrollY() - expected) <= 1; }, 60s);
    }

    std::unique_ptr<AssembledReaderWindow> reader_;
    SidebarOutlineView* outline_ = nullptr;
};

TEST_F(ReaderWindowReadingPositionTest, KeepsWhereTheWheelLeftAnArticleAcrossSwitchesAndARestart) {
    ASSERT_NO_FATAL_FAILURE(showView(companion, u"Notes"_s, ChannelViewKind::publication));
    ASSERT_NE(articleReader(), nullptr);
    ASSERT_TRUE(spinEventLoopUntil([&] { return articleReader()->endpoint().has_value(); }));
    const ChannelURL article = *articleReader()->endpoint();
    PublicationArticleCache().storeCachedArticle(longArticle(), std::nullopt, article);
    // Shown again, the post comes from its saved copy.
    ASSERT_NO_FATAL_FAILURE(showView(companion, u"Shelf"_s, ChannelViewKind::browse));
    ASSERT_NO_FATAL_FAILURE(showView(companion, u"Notes"_s, ChannelViewKind::publication));
    ASSERT_EQ(articleReader()->endpoint(), article);
    ASSERT_TRUE(waitForSavedCopy());

    // The wheel turns the page 40 notches, and the sidebar is clicked once the page shows them
    // all. A notch moves the page by a fixed distance: the first one tells how far.
    ASSERT_TRUE(test_support::turnWheel(articleReader()->webView(), 1));
    ASSERT_TRUE(spinEventLoopUntil([&] { return scrollY() > 0; }, 60s));
    const double notch = scrollY();
    ASSERT_TRUE(test_support::turnWheel(articleReader()->webView(), 39));
    const double scrolled = 40 * notch;
    ASSERT_TRUE(waitForScrollPosition(scrolled)) << scrollY() << " for " << scrolled;

    // Another view of the same Channel, and back.
    ASSERT_NO_FATAL_FAILURE(showView(companion, u"Shelf"_s, ChannelViewKind::browse));
    EXPECT_TRUE(waitForStoredOffset(article, scrolled)) << storedOffset(article).value_or(-1);
    ASSERT_NO_FATAL_FAILURE(showView(companion, u"Notes"_s, ChannelViewKind::publication));
    ASSERT_TRUE(waitForSavedCopy());
    EXPECT_TRUE(waitForScrollPosition(scrolled)) << scrollY() << " for " << scrolled;

    // Another Channel, and back.
    ASSERT_NO_FATAL_FAILURE(clickRow(channelRow(almanac)));
    EXPECT_NE(reader_->content_->activeInterfaceKind(),
              std::optional<ContentInterfaceKind>(ChannelViewKind::publication));
    EXPECT_TRUE(waitForStoredOffset(article, scrolled)) << storedOffset(article).value_or(-1);
    ASSERT_NO_FATAL_FAILURE(showView(companion, u"Notes"_s, ChannelViewKind::publication));
    ASSERT_TRUE(waitForSavedCopy());
    EXPECT_TRUE(waitForScrollPosition(scrolled)) << scrollY() << " for " << scrolled;

    // A restart.
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_NEAR(storedOffset(article).value_or(-1), scrolled, 1);
    ASSERT_NO_FATAL_FAILURE(showView(companion, u"Shelf"_s, ChannelViewKind::browse));
    ASSERT_NO_FATAL_FAILURE(showView(companion, u"Notes"_s, ChannelViewKind::publication));
    ASSERT_EQ(articleReader()->endpoint(), article);
    ASSERT_TRUE(waitForSavedCopy());
    EXPECT_TRUE(waitForScrollPosition(scrolled)) << scrollY() << " for " << scrolled;

    // The wheel turns on at once, while the position is still being restored: the page follows
    // the wheel, not the restore, and that is what is kept.
    ASSERT_TRUE(test_support::turnWheel(articleReader()->webView(), 10));
    const double further = scrolled + 10 * notch;
    EXPECT_TRUE(waitForScrollPosition(further)) << scrollY() << " for " << further;
    ASSERT_NO_FATAL_FAILURE(showView(companion, u"Shelf"_s, ChannelViewKind::browse));
    EXPECT_TRUE(waitForStoredOffset(article, further)) << storedOffset(article).value_or(-1);
}

} // namespace
} // namespace orrisweave
