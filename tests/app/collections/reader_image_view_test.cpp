/*
 * Checks that ReaderImageView loads only while it can be seen, cancels when it goes out of sight,
 * and never shows an image meant for earlier content. Tests give a view a target and an address,
 * then scroll, hide, minimise, move or deactivate it. Its state changes at once, but the loader is
 * called on a later turn of the event loop, so tests read the state directly and wait for a call
 * before answering it by index.
 */
#include "app/collections/reader_image_view.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using State = ReaderImageView::State;
using test_support::ScriptedImageLoader;
using test_support::spinEventLoopUntil;

const QUuid firstTarget = QUuid::fromString(u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s);
const QUuid secondTarget = QUuid::fromString(u"0C1F83A6-55B1-4F02-9E1A-4A2D3F8B9C10"_s);

ChannelURL imageAddress(const QString& name) {
    // The result is used unchecked, so the name must leave the address parseable.
    return *ChannelURL::parse(u"https://images.example/"_s + name);
}

QPixmap solidImage(QSize size) {
    QPixmap image(size);
    image.fill(Qt::darkGreen);
    return image;
}

// Lets queued work run (a load starts on the event loop's next turn).
void settle() {
    // Several turns are run because work done in one may queue more for the next. Tests that
    // expect no load call this first, so that an unwanted one would have had time to appear.
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
}

// A shown window with a scroll area 300 points high over a column 2000 points high, which holds
// one image view at the top and one far below the visible part.
class ImageViewTest : public ::testing::Test {
protected:
    ImageViewTest() {
        window.resize(320, 320);
        area = new QScrollArea(&window);
        area->setGeometry(0, 0, 300, 300);
        auto* content = new QWidget;
        content->resize(280, 2000);
        // The scroll area takes ownership of the content. It keeps the size set above, since it
        // resizes its widget only when told to.
        area->setWidget(content);
        top = new ReaderImageView(u"image-x-generic"_s, content);
        top->setGeometry(10, 10, 80, 80);
        below = new ReaderImageView(std::nullopt, content);
        // At scroll position 0 the visible part ends near 300, far above this view.
        below->setGeometry(10, 1500, 80, 80);
        window.show();
    }

    void give(ReaderImageView* view, QUuid target, std::optional<ChannelURL> url) {
        view->showImage(target, std::move(url), 80, loader);
    }

    void scrollTo(int y) { area->verticalScrollBar()->setValue(y); }

    QWidget window;
    // These three belong to the window through their parents, so the fixture never deletes them.
    QScrollArea* area;
    ReaderImageView* top;
    ReaderImageView* below;
    std::shared_ptr<ScriptedImageLoader> loader = std::make_shared<ScriptedImageLoader>();
};

TEST_F(ImageViewTest, AViewWithoutAnAddressNeverAsksTheLoader) {
    give(top, firstTarget, std::nullopt);
    // Visibility is rechecked both directly and by scrolling. The scroll stops at 40 while the
    // view covers 10 to 90, so it stays in sight and only the missing address keeps it from
    // loading.
    for (int update = 0; update < 5; ++update) {
        top->updateImageVisibility();
        scrollTo(update * 10);
    }
    settle();

    EXPECT_TRUE(loader->calls.isEmpty());
    EXPECT_EQ(top->state(), State::idle);
    EXPECT_EQ(top->accessibleDescription(), u"Image not loaded"_s);
    EXPECT_FALSE(top->loadedImage().has_value());
    EXPECT_TRUE(top->isTinted());
}

TEST_F(ImageViewTest, LoadsWhenShowingAndShowsTheImageUntinted) {
    give(top, firstTarget, imageAddress(u"a.png"_s));
    // Checked before the event loop turns: the view reports loading although the loader has not
    // been called yet.
    EXPECT_EQ(top->state(), State::loading);
    EXPECT_EQ(top->accessibleDescription(), u"Loading image"_s);
    EXPECT_TRUE(top->findChild<QProgressBar*>(u"reader-image-progress"_s)->isVisible());

    ASSERT_TRUE(spinEventLoopUntil([&] { return loader->calls.size() == 1; }));
    EXPECT_EQ(loader->calls[0]->url, imageAddress(u"a.png"_s));
    EXPECT_EQ(loader->calls[0]->pixelSize, 80);
    loader->succeed(0, solidImage(QSize(80, 40)));

    // The answer reaches the view inside succeed, so no wait is needed.
    EXPECT_EQ(top->state(), State::loaded);
    EXPECT_EQ(top->accessibleDescription(), u"Image loaded"_s);
    ASSERT_TRUE(top->loadedImage().has_value());
    EXPECT_EQ(top->loadedImage()->size(), QSize(80, 40));
    // The tint belongs to the placeholder; a loaded picture keeps its own colours.
    EXPECT_FALSE(top->isTinted());
    EXPECT_FALSE(top->isLoading());
    EXPECT_FALSE(top->findChild<QProgressBar*>(u"reader-image-progress"_s)->isVisible());
}

TEST_F(ImageViewTest, ViewsThatAreNotShowingDoNotLoad) {
    // Each view below has a different reason for not showing: its window was never shown, its
    // parent is hidden, it has no size, it is hidden itself, it is inactive, or it lies beyond the
    // scrolled part.
    QWidget hiddenWindow;
    auto* inHiddenWindow = new ReaderImageView(std::nullopt, &hiddenWindow);
    inHiddenWindow->setGeometry(0, 0, 40, 40);
    auto* hiddenParent = new QWidget(area->widget());
    hiddenParent->setGeometry(100, 10, 80, 80);
    hiddenParent->hide();
    auto* inHiddenParent = new ReaderImageView(std::nullopt, hiddenParent);
    inHiddenParent->setGeometry(0, 0, 40, 40);
    auto* zeroSize = new ReaderImageView(std::nullopt, area->widget());
    zeroSize->setGeometry(100, 100, 0, 0);
    // Children added to a visible parent start hidden, so this view is shown to leave its empty
    // size as the only reason.
    zeroSize->show();
    auto* hidden = new ReaderImageView(std::nullopt, area->widget());
    hidden->setGeometry(100, 150, 40, 40);
    hidden->hide();
    auto* inactive = new ReaderImageView(std::nullopt, area->widget());
    inactive->setGeometry(150, 150, 40, 40);
    inactive->show();
    inactive->setActive(false);

    for (ReaderImageView* view :
         {inHiddenWindow, inHiddenParent, zeroSize, hidden, inactive, below}) {
        give(view, firstTarget, imageAddress(u"a.png"_s));
        EXPECT_FALSE(view->isShowing());
        EXPECT_EQ(view->state(), State::idle);
    }
    settle();
    EXPECT_TRUE(loader->calls.isEmpty());

    hiddenParent->show(); // a shown ancestor brings its views into sight
    // The view was given its address while hidden and must start by itself once its parent
    // appears.
    EXPECT_EQ(inHiddenParent->state(), State::loading);
}

TEST_F(ImageViewTest, AMinimisedWindowStopsLoading) {
    give(top, firstTarget, imageAddress(u"a.png"_s));
    ASSERT_EQ(top->state(), State::loading);

    window.setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(top->state(), State::idle);

    // Restoring the window resumes the load without the content being given again.
    window.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(top->state(), State::loading);
}

TEST_F(ImageViewTest, ScrollingOutCancelsAndScrollingBackLoadsAgain) {
    give(top, firstTarget, imageAddress(u"a.png"_s));
    ASSERT_TRUE(spinEventLoopUntil([&] { return loader->calls.size() == 1; }));

    // The visible part now begins at 1000, well past the view's lower edge at 90.
    scrollTo(1000);
    EXPECT_EQ(top->state(), State::idle);
    EXPECT_FALSE(top->isLoading());
    EXPECT_TRUE(loader->calls[0]->cancellation->isCancelled());
    EXPECT_FALSE(top->findChild<QProgressBar*>(u"reader-image-progress"_s)->isVisible());

    scrollTo(0);
    EXPECT_EQ(top->state(), State::loading);
    // The cancelled call is not picked up again; coming back into sight makes a new one.
    ASSERT_TRUE(spinEventLoopUntil([&] { return loader->calls.size() == 2; }));
    loader->succeed(1, solidImage(QSize(10, 10)));
    EXPECT_EQ(top->state(), State::loaded);
}

TEST_F(ImageViewTest, AViewScrolledIntoSightLoads) {
    give(below, firstTarget, imageAddress(u"b.png"_s));
    // Without this the check below could pass merely because a load had not started yet.
    settle();
    ASSERT_TRUE(loader->calls.isEmpty());

    scrollTo(1400); // partly in sight is in sight
    EXPECT_EQ(below->state(), State::loading);
}

TEST_F(ImageViewTest, AFailedViewStaysUnavailableWhenScrolledOutAndBack) {
    give(top, firstTarget, imageAddress(u"a.png"_s));
    ASSERT_TRUE(spinEventLoopUntil([&] { return loader->calls.size() == 1; }));
    loader->fail(0);
    ASSERT_EQ(top->state(), State::unavailable);
    EXPECT_EQ(top->accessibleDescription(), u"Image unavailable"_s);
    EXPECT_FALSE(top->loadedImage().has_value());
    EXPECT_TRUE(top->isTinted());

    // For a view that was still loading this round trip would start a new call, but a failure is
    // final for the content it belongs to.
    scrollTo(1000);
    scrollTo(0);
    settle();
    EXPECT_EQ(top->state(), State::unavailable);
    EXPECT_EQ(loader->calls.size(), 1);

    give(top, firstTarget, imageAddress(u"a.png"_s)); // only new content loads again
    ASSERT_TRUE(spinEventLoopUntil([&] { return loader->calls.size() == 2; }));
}

TEST_F(ImageViewTest, AReusedViewNeverShowsThePreviousImage) {
    give(top, firstTarget, imageAddress(u"old.png"_s));
    ASSERT_TRUE(spinEventLoopUntil([&] { return loader->calls.size() == 1; }));

    // The view is reused while its first load is still open, so two calls are outstanding.
    give(top, secondTarget, imageAddress(u"new.png"_s));
    ASSERT_TRUE(spinEventLoopUntil([&] { return loader->calls.size() == 2; }));
    // The two images differ in size, so the checks can tell which one was accepted.
    loader->succeed(0, solidImage(QSize(11, 11))); // the old load finishes anyway
    settle();
    EXPECT_EQ(top->state(), State::loading);
    EXPECT_FALSE(top->loadedImage().has_value());

    loader->succeed(1, solidImage(QSize(22, 22)));
    EXPECT_EQ(top->state(), State::loaded);
    EXPECT_EQ(top->loadedImage()->size(), QSize(22, 22));
    EXPECT_EQ(top->targetID(), secondTarget);
}

TEST_F(ImageViewTest, DeactivatingAnInterfaceCancelsItsLoadsAndActivatingResumesThem) {
    auto* second = new ReaderImageView(std::nullopt, area->widget());
    second->setGeometry(100, 10, 80, 80);
    second->show();
    give(top, firstTarget, imageAddress(u"a.png"_s));
    give(second, secondTarget, imageAddress(u"b.png"_s));
    ASSERT_TRUE(spinEventLoopUntil([&] { return loader->calls.size() == 2; }));

    // The call reaches the views anywhere under the window, including the one out of sight that
    // was never given an address.
    ReaderImageView::updateImageViews(false, &window);
    for (ReaderImageView* view : {top, second, below}) {
        EXPECT_FALSE(view->isActive());
        EXPECT_EQ(view->state(), State::idle);
    }
    EXPECT_TRUE(loader->calls[0]->cancellation->isCancelled());
    EXPECT_TRUE(loader->calls[1]->cancellation->isCancelled());

    ReaderImageView::updateImageViews(true, &window);
    EXPECT_EQ(top->state(), State::loading);
    EXPECT_EQ(second->state(), State::loading);
    // Two new calls join the two cancelled ones. The view far below adds none, having no address.
    ASSERT_TRUE(spinEventLoopUntil([&] { return loader->calls.size() == 4; }));
}

TEST_F(ImageViewTest, ReportsEveryStateToItsOwner) {
    QList<State> reported;
    top->setOnStateChange([&](State state) { reported.append(state); });
    give(top, firstTarget, imageAddress(u"a.png"_s));
    ASSERT_TRUE(spinEventLoopUntil([&] { return loader->calls.size() == 1; }));
    loader->succeed(0, solidImage(QSize(10, 10)));
    give(top, firstTarget, std::nullopt);

    // The first idle comes from taking the new content, even though the view was idle already. The
    // last comes from giving it no address, which drops the loaded image.
    EXPECT_EQ(reported, (QList<State>{State::idle, State::loading, State::loaded, State::idle}));
}

TEST_F(ImageViewTest, FollowsAMoveIntoAnotherScrollArea) {
    // Being local, this area is destroyed before the fixture's window and takes the moved view
    // with it.
    QScrollArea other(&window);
    other.setGeometry(0, 0, 300, 300);
    auto* otherContent = new QWidget;
    otherContent->resize(280, 2000);
    other.setWidget(otherContent);
    other.show();
    give(top, firstTarget, imageAddress(u"a.png"_s));
    ASSERT_EQ(top->state(), State::loading);

    top->setParent(otherContent);
    top->setGeometry(10, 10, 80, 80);
    // Changing the parent hides a widget, so it has to be shown again before it can count as in
    // sight.
    top->show();
    ASSERT_EQ(top->state(), State::loading);

    // Only the new area scrolls here. A view that still followed its first area would miss this
    // and stay loading.
    other.verticalScrollBar()->setValue(1000);
    EXPECT_EQ(top->state(), State::idle);
}

} // namespace
} // namespace orrisweave
