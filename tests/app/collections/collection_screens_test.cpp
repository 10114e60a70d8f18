// Renders Browse three columns deep and Bookmarks with its divider, as a person would see them,
// and checks that the pictures show what the widgets hold. With ORRISWEAVE_SCREENSHOT_DIRECTORY
// set the pictures are written there as browse.png and bookmarks.png, to be looked at.

#include "app/collections/reader_collection_view_controller.h"
#include "app/collections/reader_column_strip.h"
#include "tests/app/collections/collection_test_support.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/support/widgets/widget_input.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using namespace collections_test;

class CollectionScreens : public ::testing::Test {
protected:
    void SetUp() override {
        // The desktop's icon theme, as the application finds it on a desktop.
        previousTheme_ = QIcon::themeName();
        previousPaths_ = QIcon::themeSearchPaths();
        QIcon::setThemeSearchPaths(previousPaths_ + QStringList{u"/usr/share/icons"_s});
        QIcon::setThemeName(u"Adwaita"_s);
        preferences_ = std::make_shared<QSettings>(folder_.filePath(u"preferences.ini"_s),
                                                   QSettings::IniFormat);
    }
    void TearDown() override {
        QIcon::setThemeName(previousTheme_);
        QIcon::setThemeSearchPaths(previousPaths_);
    }

    std::unique_ptr<ReaderCollectionViewController> show(ChannelViewKind kind,
                                                         const ChannelNavigationLocation& at) {
        navigator_ = std::make_shared<RecordingNavigator>(collectionSnapshot(40));
        auto controller = std::make_unique<ReaderCollectionViewController>(kind, preferences_);
        navigator_->controller = controller.get();
        controller->setChannelManager(navigator_);
        controller->setImageLoader(std::make_shared<test_support::ScriptedImageLoader>());
        controller->resize(1280, 640);
        EXPECT_TRUE(test_support::showAndExpose(controller.get()));
        navigator_->moveTo(at);
        QApplication::processEvents();
        return controller;
    }

    // The picture, written out when a folder for pictures is named.
    QImage picture(QWidget* widget, const QString& name) {
        QImage image = widget->grab().toImage();
        const QString folder = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(name));
        }
        return image;
    }

    // Whether a column of pixels holds anything but the background colour of its top pixel.
    static bool hasInk(const QImage& image, QRect area) {
        const QRgb background = image.pixel(area.topLeft());
        for (int y = area.top(); y <= area.bottom(); y += 2) {
            for (int x = area.left(); x <= area.right(); x += 2) {
                if (image.pixel(x, y) != background) {
                    return true;
                }
            }
        }
        return false;
    }

    QTemporaryDir folder_;
    QString previousTheme_;
    QStringList previousPaths_;
    std::shared_ptr<QSettings> preferences_;
    std::shared_ptr<RecordingNavigator> navigator_;
};

TEST_F(CollectionScreens, BrowseThreeColumnsDeepWithTheDetailPane) {
    const auto controller =
        show(ChannelViewKind::browse,
             location(ids::browseView, {ids::root, ids::shelf, ids::box}, ids::linkedInBox));
    const QImage image = picture(controller.get(), u"browse.png"_s);
    ASSERT_EQ(image.width(), 1280 * image.devicePixelRatio());
    // Rows in each of the three columns, and the detail pane's text beside them.
    for (int column = 0; column < 3; ++column) {
        EXPECT_TRUE(hasInk(image, QRect(300 * column + 60, 10, 200, 60))) << column;
    }
    EXPECT_TRUE(hasInk(image, QRect(920, 10, 300, 60)));
}

TEST_F(CollectionScreens, BookmarksWithItsDivider) {
    const auto controller = show(ChannelViewKind::bookmarks,
                                 location(ids::bookmarksView, {ids::root}, ids::linkedInRoot));
    const QImage image = picture(controller.get(), u"bookmarks.png"_s);
    const int divider = controller->splitView()->sizes().at(0);
    EXPECT_EQ(divider, qRound(1280 * 0.52));
    EXPECT_TRUE(hasInk(image, QRect(50, 10, divider - 100, 60)));
    EXPECT_TRUE(hasInk(image, QRect(divider + 20, 10, 300, 60)));
}

} // namespace
} // namespace orrisweave
