/*
 * Puts a welcome page in a real window and checks its layout, its buttons, the stored dismissal of
 * the publishing invitation and the opening of the web site. A test calls makePage() before it
 * looks up any widget, then showPage() where layout, clicks or focus matter. The page's two
 * actions only raise the counters browses and adds. Web openings go to a scripted opener, so the
 * test decides when each one ends and whether it failed. Dismissals are checked in the settings
 * file, not just on the page.
 */
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_sheets.h"
#include "app/shell/welcome_view_controller.h"
#include "core/model/url_error.h"
#include "tests/support/widgets/scripted_url_opener.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using test_support::click;
using test_support::findByName;
using test_support::ScriptedURLOpener;
using test_support::showAndExpose;

// A welcome page in a window of its own, over preferences in a real file of a temporary folder.
class WelcomePageTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test's body, so no test runs without a folder
    // for its settings.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Each call makes a new QSettings on the same path, so what the page stores and what a test
    // reads meet through that one file. A temporary one writes its changes out when it is
    // destroyed, at the end of the statement.
    std::unique_ptr<QSettings> preferences() const {
        return std::make_unique<QSettings>(folder.filePath(u"preferences.ini"_s),
                                           QSettings::IniFormat);
    }

    // Tells three states apart: nullopt when nothing was ever stored, true after a dismissal and
    // false after a restore.
    std::optional<bool> storedDismissal() const {
        const QVariant value = preferences()->value(u"publisherCTADismissed"_s);
        if (!value.isValid()) {
            return std::nullopt;
        }
        return value.toBool();
    }

    // The window is the page's parent, so page is a plain pointer that must not be used once
    // window is reset. The scripted opener is set before anything can be pressed, which keeps the
    // tests from starting a browser.
    WelcomeViewController* makePage() {
        window = std::make_unique<QWidget>();
        page = new WelcomeViewController([this] { ++browses; }, [this] { ++adds; }, preferences(),
                                         window.get());
        page->setURLOpener(opener);
        window->resize(700, 900);
        page->setGeometry(0, 0, 700, 900);
        return page;
    }

    // Waits for activation as well as exposure, because hasFocus() holds only in the active
    // window.
    bool showPage() {
        if (!showAndExpose(window.get())) {
            return false;
        }
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }

    // Looked up anew at each call, because a page that starts dismissed has no invitation until it
    // is restored.
    QWidget* named(const QString& name) const { return findByName<QWidget>(page, name); }
    ReaderActionButton* button(const QString& name) const {
        return findByName<ReaderActionButton>(page, name);
    }

    // Declared before window and so destroyed after it: the folder still exists while the page and
    // the settings handed to it go away.
    QTemporaryDir folder;
    // Shared with the page, so a test can still end an opening after the page is gone.
    std::shared_ptr<ScriptedURLOpener> opener = std::make_shared<ScriptedURLOpener>();
    std::unique_ptr<QWidget> window;
    WelcomeViewController* page = nullptr;
    int browses = 0;
    int adds = 0;
};

TEST_F(WelcomePageTest, TheActionsStackBelow604AndStandSideBySideFrom604) {
    makePage();
    ASSERT_TRUE(showPage());
    QWidget* browse = button(u"welcome-browse"_s)->parentWidget();
    QWidget* add = button(u"welcome-add"_s)->parentWidget();

    struct Case {
        int width;
        bool stacked;
    };
    // The widths cross the limit in both directions and by a single pixel (603 to 604), so a
    // layout that changed only while growing, or only once, would fail.
    for (const Case& step : {Case{603, true}, Case{604, false}, Case{900, false}, Case{603, true},
                             Case{500, true}, Case{604, false}}) {
        SCOPED_TRACE(step.width);
        page->resize(step.width, 900);
        // Layout work may wait in the event queue, so it is run before anything is measured.
        QApplication::processEvents();

        EXPECT_EQ(page->actionsAreStacked(), step.stacked);
        if (step.stacked) {
            // The right side is the last pixel row of the upper widget: with y 0 and height 40
            // that is 39, so the lower one may start at 40, touching but not overlapping.
            EXPECT_GT(add->y(), browse->y() + browse->height() - 1);
            EXPECT_EQ(browse->width(), browse->parentWidget()->width());
            EXPECT_EQ(add->width(), add->parentWidget()->width());
        } else {
            EXPECT_EQ(add->y(), browse->y());
            EXPECT_GE(add->x(), browse->x() + browse->width());
            // An odd width cannot be halved evenly, hence the tolerance of one pixel.
            EXPECT_NEAR(add->width(), browse->width(), 1);
        }
    }
}

TEST_F(WelcomePageTest, TheColumnIsAtMost800WideAndKeepsToTheLeft) {
    makePage();
    ASSERT_TRUE(showPage());
    QWidget* content = named(u"welcome-content"_s);

    // Less 32 on each side, 1200 would leave 1136, so the limit of 800 applies. A centred column
    // would start at 200 instead of 32.
    page->resize(1200, 900);
    QApplication::processEvents();
    EXPECT_EQ(content->width(), 800);
    EXPECT_EQ(content->x(), 32);

    page->resize(700, 900);
    QApplication::processEvents();
    EXPECT_EQ(content->x(), 32);
    EXPECT_EQ(content->width(), page->viewport()->width() - 64);
}

TEST_F(WelcomePageTest, TheActionsRunTheirCreatorsActions) {
    makePage();
    ASSERT_TRUE(showPage());

    click(button(u"welcome-browse"_s));
    EXPECT_EQ(browses, 1);
    EXPECT_EQ(adds, 0);
    click(button(u"welcome-add"_s));
    EXPECT_EQ(adds, 1);
    // Checked again after the second click, so that neither button also runs the other's action.
    EXPECT_EQ(browses, 1);
    EXPECT_EQ(button(u"welcome-browse"_s)->text(), u"Browse Channels"_s);
    EXPECT_EQ(button(u"welcome-add"_s)->text(), u"Add Channel by URL"_s);
}

TEST_F(WelcomePageTest, DismissingAndRestoringPersistAndMoveTheFocus) {
    makePage();
    ASSERT_TRUE(showPage());
    // Building and showing the page must store nothing by itself.
    EXPECT_FALSE(storedDismissal().has_value());
    QWidget* card = named(u"publisher-invitation"_s);
    ASSERT_TRUE(card->isVisible());

    click(button(u"publisher-cta-close"_s));

    EXPECT_EQ(storedDismissal(), true);
    // The card is still read after the dismissal, so the page has to hide it here and not delete
    // it.
    EXPECT_FALSE(card->isVisible());
    ReaderActionButton* restore = button(u"publisher-cta-restore"_s);
    ASSERT_NE(restore, nullptr);
    EXPECT_TRUE(restore->isVisible());
    EXPECT_EQ(restore->text(), u"Show publishing invitation"_s);
    // The close button that was clicked vanishes with the card, so the focus has to move to what
    // replaces it.
    EXPECT_TRUE(restore->hasFocus());

    click(restore);

    // Restoring stores false and does not remove the key, which would read as nullopt.
    EXPECT_EQ(storedDismissal(), false);
    EXPECT_TRUE(card->isVisible());
    EXPECT_FALSE(restore->isVisible());
    EXPECT_TRUE(button(u"publisher-cta-open"_s)->hasFocus());
}

TEST_F(WelcomePageTest, TheInvitationKeepsItsButtonToTheLeftUnderItsText) {
    makePage();
    ASSERT_TRUE(showPage());
    // Both positions are taken in the page's coordinates, since x() alone is relative to each
    // widget's own parent.
    const auto left = [this](const QWidget* widget) { return widget->mapTo(page, QPoint()).x(); };
    QWidget* heading = named(u"publisher-invitation-heading"_s);
    ReaderActionButton* create = button(u"publisher-cta-open"_s);
    ASSERT_TRUE(heading && create);
    EXPECT_EQ(left(create), left(heading));
    // The close button sits at the top right.
    QWidget* close = named(u"publisher-cta-close"_s);
    QWidget* card = named(u"publisher-invitation"_s);
    // Maps the button's right edge into the card: in a card 600 wide it must lie at 580.
    EXPECT_EQ(close->mapTo(card, QPoint(close->width(), 0)).x(), card->width() - 20);
}

TEST_F(WelcomePageTest, ADismissalSurvivesARestart) {
    // Stored before the page is made, as an earlier run would have left it.
    preferences()->setValue(u"publisherCTADismissed"_s, true);
    makePage();
    ASSERT_TRUE(showPage());

    EXPECT_TRUE(button(u"publisher-cta-restore"_s)->isVisible());
    // On a page that starts dismissed the invitation is not merely hidden, it does not exist until
    // the restore button is clicked.
    EXPECT_TRUE(page->findChildren<QWidget*>(u"publisher-invitation"_s).isEmpty());

    click(button(u"publisher-cta-restore"_s));
    EXPECT_EQ(storedDismissal(), false);
    EXPECT_TRUE(named(u"publisher-invitation"_s)->isVisible());
    EXPECT_TRUE(button(u"publisher-cta-open"_s)->hasFocus());
}

TEST_F(WelcomePageTest, ADoublePressOpensTheWebSiteOnceUntilTheOpeningEnds) {
    makePage();
    ASSERT_TRUE(showPage());
    ReaderActionButton* create = button(u"publisher-cta-open"_s);

    click(create);
    // Tried beside the mouse, since an opening under way must hold off both ways of pressing the
    // button.
    create->invoke();
    click(create);

    ASSERT_EQ(opener->calls.size(), 1);
    EXPECT_EQ(opener->calls.at(0)->url, productWebsiteURL());
    EXPECT_FALSE(create->isEnabled());

    opener->succeed(0);
    EXPECT_TRUE(create->isEnabled());
    EXPECT_EQ(attachedSheet(page), nullptr);

    // The end of the first opening allows a new one, which the opener records as call 1.
    click(create);
    EXPECT_EQ(opener->calls.size(), 2);
    opener->succeed(1);
}

TEST_F(WelcomePageTest, AFailedOpeningIsShownOnlyWhileTheInvitationCanBeSeen) {
    makePage();
    ASSERT_TRUE(showPage());
    ReaderActionButton* create = button(u"publisher-cta-open"_s);

    create->invoke();
    opener->fail(0, std::make_exception_ptr(URLError(URLError::Code::unsupportedURL)));

    EXPECT_TRUE(create->isEnabled());
    auto* alert = qobject_cast<QMessageBox*>(attachedSheet(page));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), u"Couldn\u2019t open "_s + productWebsiteHost());
    // The alert is closed and its events are run, so that the null check for an attached sheet
    // further down concerns the second failure alone.
    alert->reject();
    QApplication::processEvents();

    // Dismissed while the opening ran: the failure passes silently.
    create->invoke();
    click(button(u"publisher-cta-close"_s));
    opener->fail(1, std::make_exception_ptr(URLError(URLError::Code::unsupportedURL)));
    EXPECT_TRUE(create->isEnabled());
    EXPECT_EQ(attachedSheet(page), nullptr);
}

TEST_F(WelcomePageTest, AFailedOpeningIsNotShownOverAnotherSheetOrOnAHiddenPage) {
    makePage();
    ASSERT_TRUE(showPage());
    ReaderActionButton* create = button(u"publisher-cta-open"_s);
    ReaderAlert other;
    other.messageText = u"Another question"_s;
    QMessageBox* otherSheet = presentAlert(page, other);
    ASSERT_EQ(attachedSheet(page), otherSheet);

    create->invoke();
    opener->fail(0, std::make_exception_ptr(URLError(URLError::Code::unsupportedURL)));

    EXPECT_TRUE(create->isEnabled());
    EXPECT_EQ(attachedSheet(page), otherSheet);
    // The failure must not wait behind the other sheet either, or it would pop up once that one is
    // closed.
    EXPECT_EQ(ReaderSheetTracker::forWindow(page).waitingCount(), 0);
    otherSheet->reject();
    QApplication::processEvents();

    create->invoke();
    page->hide();
    opener->fail(1, std::make_exception_ptr(URLError(URLError::Code::unsupportedURL)));
    EXPECT_TRUE(create->isEnabled());
    // Asked of the window, because the page itself is hidden by now.
    EXPECT_EQ(attachedSheet(window.get()), nullptr);
    EXPECT_EQ(ReaderSheetTracker::forWindow(window.get()).waitingCount(), 0);
}

TEST_F(WelcomePageTest, AnOpeningThatEndsAfterThePageWentAwayTouchesNothing) {
    makePage();
    ASSERT_TRUE(showPage());
    button(u"publisher-cta-open"_s)->invoke();
    window.reset();

    // The opener outlives the page, so its completion runs with the page destroyed. The test
    // passes when that touches no freed object, hence no further expectation.
    opener->succeed(0);
    SUCCEED();
}

TEST_F(WelcomePageTest, TheCardsFillFollowsTheLightOrDarkPalette) {
    makePage();
    ASSERT_TRUE(showPage());
    QWidget* card = named(u"publisher-invitation"_s);
    // A point in the card's bottom margin, clear of its border and its controls.
    const auto fill = [card] {
        return card->grab().toImage().pixelColor(card->width() / 2, card->height() - 8);
    };
    // Compared through rgb(), eight bits a channel, to match a colour read from a grabbed image.
    EXPECT_EQ(fill().rgb(), QColor::fromRgbF(0.91f, 0.95f, 0.93f).rgb());

    // Only the window and text colours change, and on the window alone: the card has to pick its
    // dark fill from what it inherits.
    QPalette dark = window->palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    window->setPalette(dark);
    EXPECT_EQ(fill().rgb(), QColor::fromRgbF(0.14f, 0.19f, 0.19f).rgb());

    page->deactivateSurface();
    EXPECT_TRUE(card->isVisible());
}

// The page is not shown, since texts, tool tips and the icon must be there once it is built.
TEST_F(WelcomePageTest, TheInvitationNamesTheWebSitesHost) {
    makePage();
    const QString host = productWebsiteHost();
    ASSERT_FALSE(host.isEmpty());
    ReaderActionButton* create = button(u"publisher-cta-open"_s);
    EXPECT_EQ(create->accessibleDescription(),
              u"Opens "_s + host +
                  u" in your default browser to learn about publishing and sign up."_s);
    EXPECT_TRUE(create->toolTip().contains(u"Visit "_s + host));
    EXPECT_EQ(button(u"publisher-cta-close"_s)->toolTip(), u"Dismiss publishing invitation"_s);
    EXPECT_FALSE(button(u"publisher-cta-close"_s)->icon().isNull());
    EXPECT_EQ(productWebsiteURL().scheme(), std::optional(u"https"_s));
}

} // namespace
} // namespace orrisweave
