/*
 * Puts ReaderDetailMediaView in a shown window and checks the height it gives its image, the pixel
 * size it asks for, and what it tells about the address and a failure. In the fixture's tests the
 * loader is scripted: a test waits until the view's call arrives, answers it by index, then looks
 * at the view. The height rule is also checked alone as a static function. The last test joins the
 * real loader and transport to a test HTTPS server.
 */
#include "app/collections/reader_detail_media_view.h"
#include "app/collections/reader_image_loader.h"
#include "app/collections/url_session_reader_image_transport.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using State = ReaderImageView::State;
using test_support::encodedImage;
using test_support::HTTPSTestServer;
using test_support::ScriptedImageLoader;
using test_support::spinEventLoopUntil;
using test_support::TestHTTPResponse;

const QUuid recordID = QUuid::fromString(u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s);
const ChannelURL imageURL = *ChannelURL::parse(u"https://images.example/cover.png"_s);

QPixmap solidImage(QSize size) {
    QPixmap image(size);
    image.fill(Qt::darkBlue);
    return image;
}

// A media view 300 points wide in a shown window.
class MediaViewTest : public ::testing::Test {
protected:
    ReaderDetailMediaView* makeMediaView(qreal maximumHeight,
                                         std::shared_ptr<ReaderImageLoading> imageLoader) {
        // The window owns the view as its parent, so a test deletes the view only when it wants it
        // gone early.
        auto* view = new ReaderDetailMediaView(recordID, imageURL, u"Cover"_s,
                                               std::move(imageLoader), maximumHeight, &window);
        // The expected heights rest on this width: a 400 by 200 image gets 300 * 200 / 400 = 150.
        view->setFixedWidth(300);
        window.resize(340, 900);
        window.show();
        // A child added to a window that is already visible stays hidden until it is shown itself,
        // which matters from the second view on.
        view->show();
        return view;
    }

    QWidget window;
    std::shared_ptr<ScriptedImageLoader> loader = std::make_shared<ScriptedImageLoader>();
};

TEST_F(MediaViewTest, FollowsTheImagesAspectRatioWithinItsLimits) {
    const struct {
        QSize image;
        // At width 300 the second image would be 750 high and is held to the maximum of 240, while
        // the third would be 0.3 high and is raised to 1.
        int height;
    } cases[] = {{QSize(400, 200), 150}, {QSize(800, 2000), 240}, {QSize(1000, 1), 1}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.height);
        // A fresh loader for each case keeps index 0 for this view's own call.
        auto loads = std::make_shared<ScriptedImageLoader>();
        ReaderDetailMediaView* view = makeMediaView(240, loads);
        EXPECT_EQ(view->imageView()->height(), 64); // min(240, 64) until an image has loaded
        ASSERT_TRUE(spinEventLoopUntil([&] { return loads->calls.size() == 1; }));
        // Twice the maximum height of 240.
        EXPECT_EQ(loads->calls[0]->pixelSize, 480);

        loads->succeed(0, solidImage(testCase.image));
        ASSERT_EQ(view->imageView()->state(), State::loaded);
        // The state is read straight after the answer, but the new height is given time to arrive
        // through the event loop.
        ASSERT_TRUE(spinEventLoopUntil([&] {
            return view->imageView()->height() == testCase.height;
        })) << view->imageView()->height();
        delete view;
    }
}

TEST_F(MediaViewTest, ComputesTheHeightRule) {
    EXPECT_EQ(ReaderDetailMediaView::imageHeight(300, QSize(400, 200), 240), 150);
    EXPECT_EQ(ReaderDetailMediaView::imageHeight(300, QSize(800, 2000), 240), 240);
    EXPECT_EQ(ReaderDetailMediaView::imageHeight(300, QSize(1000, 1), 240), 1);
    // Half the width gives half the height, 150 * 200 / 400 = 75, which is under the maximum.
    EXPECT_EQ(ReaderDetailMediaView::imageHeight(150, QSize(400, 200), 240), 75);
}

TEST_F(MediaViewTest, StartsLowerThanSixtyFourWhenItsMaximumIs) {
    // The starting height is min(40, 64) = 40, and the pixel size is again twice the maximum.
    ReaderDetailMediaView* view = makeMediaView(40, loader);
    EXPECT_EQ(view->imageView()->height(), 40);
    EXPECT_EQ(view->imageView()->pixelSize(), 80);
}

TEST_F(MediaViewTest, DisclosesTheAddressAndTheFailure) {
    ReaderDetailMediaView* view = makeMediaView(240, loader);
    auto* disclosure = view->findChild<QToolButton*>(u"image-disclosure"_s);
    auto* address = view->findChild<QLabel*>(u"published-image-url"_s);
    auto* status = view->findChild<QLabel*>(u"image-unavailable"_s);
    auto* image = view->findChild<ReaderImageView*>(u"reader-detail-image"_s);
    ASSERT_TRUE(disclosure && address && status && image);
    EXPECT_EQ(image->accessibleName(), u"Cover, published image"_s);
    EXPECT_EQ(disclosure->accessibleName(), u"Cover, published image URL"_s);
    EXPECT_EQ(address->text(), u"https://images.example/cover.png"_s);
    // Plain text keeps the label from reading an address as markup.
    EXPECT_EQ(address->textFormat(), Qt::PlainText);
    EXPECT_FALSE(address->isVisible()); // closed at first

    disclosure->click();
    EXPECT_TRUE(address->isVisible());
    // Opening the disclosure does not bring up the status while nothing has failed.
    EXPECT_FALSE(status->isVisible());

    ASSERT_TRUE(spinEventLoopUntil([&] { return loader->calls.size() == 1; }));
    loader->fail(0);
    // No event loop turn comes between, so the failure must have reached the labels by the time
    // fail returns.
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), u"Image unavailable"_s);
    EXPECT_FALSE(image->isVisible());
    EXPECT_EQ(disclosure->accessibleName(), u"Cover, Image unavailable, published image URL"_s);

    disclosure->click();
    EXPECT_FALSE(view->information()->isVisible());
}

TEST(MediaViewOverHTTPS, LoadsThePublishedImageAtItsHeight) {
    HTTPSTestServer server;
    server.route("/cover.png", TestHTTPResponse::withBody(200, encodedImage(QSize(400, 200), "png"))
                                   .withHeader("Content-Type", "image/png"));
    const auto loader = ReaderImageLoader::create(
        std::make_shared<URLSessionReaderImageTransport>(server.clientConfiguration()),
        ReaderImageLimits::standard());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new ReaderDetailMediaView(recordID, server.url(u"/cover.png"), u"Cover"_s, loader,
                                           240, &window);
    view->setFixedWidth(300);
    layout->addWidget(view);
    window.show();

    // The image starts lower than this, so a height of 150 is reached only after the fetched image
    // has been decoded and measured.
    ASSERT_TRUE(spinEventLoopUntil([&] { return view->imageView()->height() == 150; }));
    // The image keeps its full size because its longest side, 400, is below the 480 that a maximum
    // of 240 asks for.
    EXPECT_EQ(view->imageView()->loadedImage()->size(), QSize(400, 200));
    EXPECT_EQ(server.requestCount(), 1);
}

} // namespace
} // namespace orrisweave
