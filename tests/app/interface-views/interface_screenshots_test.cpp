/*
 * Stages two windows from the same decoded manifest and saves a PNG of each into the folder named
 * by an environment variable. The first test feeds resolved download rows to a real download
 * service whose destination and downloader are the doubles below, so one transfer ends and one
 * hangs while the picture is taken. The second shows a Channel page whose icon is answered by
 * hand. Both spin the event loop before saving, because transfers, image requests and painting
 * advance there.
 */
#include "app/interface-views/channel_home_view_controller.h"
#include "app/interface-views/download_activity_view_controller.h"
#include "app/interface-views/downloads_view_controller.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/reading/download_resolver.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"
#include "tests/support/widgets/widget_input.h"

#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Pictures of the Downloads view with its transfer list and of a Channel's Home page, for a person
// to look at: written only when ORRISWEAVE_SCREENSHOT_DIRECTORY names a folder.

namespace orrisweave {
namespace {

// qEnvironmentVariable gives an empty string for an unset variable, so unset and set-but-empty
// both become nullopt and skip the tests.
std::optional<QString> screenshotFolder() {
    const QString folder = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
    return folder.isEmpty() ? std::nullopt : std::optional(folder);
}

ChannelSnapshotPtr everythingSnapshot() {
    const std::optional<QByteArray> bytes = test_support::readTestFile(test_support::sourceTreePath(
        QStringLiteral("tests/fixtures/manifests/valid/v9-everything.json")));
    return std::make_shared<const ChannelSnapshot>(ChannelManifestDecoder().decode(
        *bytes, u"application/vnd.veldtwing.channel+json; version=9"_s));
}

// Every file goes into the folder under its own name.
class FolderDestination final : public ReaderDownloadDestinationSelecting {
public:
    explicit FolderDestination(QString folder) : folder_(std::move(folder)) {}
    // Answers without suspending and without using the widget, so no file dialog opens. With the
    // folder /tmp/a, "Report.pdf" becomes the local file URL for /tmp/a/Report.pdf.
    QCoro::Task<std::optional<QUrl>> select(QString fileName, QPointer<QWidget>) override {
        co_return std::optional(QUrl::fromLocalFile(folder_ + u'/' + fileName));
    }

private:
    QString folder_;
};

// Finishes "Report.pdf" at once; any other file stops at 1.2 MB of 3.4 MB until cancelled.
class StagedDownloader final : public ChannelFileDownloading {
public:
    QCoro::Task<void> download(ChannelURL source, ChannelDownloadDestination,
                               ChannelDownloadProgressHandler progress,
                               TaskCancellationHandle cancellation) override {
        // The test is on the end of the source URL, not on the name shown, and is case-sensitive:
        // "report.pdf" matches and "Report.pdf" would not.
        if (source.absoluteString().endsWith(u"report.pdf"_s)) {
            progress(ChannelDownloadProgress(48'213, 48'213));
            co_return;
        }
        progress(ChannelDownloadProgress(1'200'000, 3'400'000));
        // Nothing here wakes this object, so the wait can end only through the cancellation
        // handle. That keeps the transfer active for as long as the picture needs it.
        TaskWakeup never;
        co_await never.wait(cancellation);
    }
};

void save(QWidget& widget, const QString& path) {
    widget.grab().save(path);
    std::cout << "saved " << path.toStdString() << '\n';
}

TEST(InterfaceScreenshots, DownloadsWithAFinishedAndARunningTransfer) {
    const std::optional<QString> folder = screenshotFolder();
    if (!folder) {
        GTEST_SKIP() << "ORRISWEAVE_SCREENSHOT_DIRECTORY is not set";
    }
    // Declared before the service so that it is destroyed after it: the directory still exists
    // while the service shuts down.
    QTemporaryDir files;
    ReaderDownloadService service(std::make_shared<FolderDestination>(files.path()),
                                  std::make_shared<StagedDownloader>());
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* view = new DownloadsViewController(&service);
    auto* list = new DownloadActivityViewController(&service);
    list->setFixedWidth(460);
    // Only the view has a stretch factor, so it takes what is left of the 1280 pixels after the
    // list's fixed 460 and the layout's margins and spacing.
    layout->addWidget(view, 1);
    layout->addWidget(list);
    window.resize(1280, 360);
    ASSERT_TRUE(test_support::showAndExpose(&window));

    const ChannelSnapshotPtr snapshot = everythingSnapshot();
    // Relies on the order of views in the fixture: index 2 has to be the Downloads view. The size
    // check below guards the later uses of rows[0] and rows[1].
    const ChannelView& downloads = snapshot->views[2];
    std::vector<ChannelDownloadRow> rows =
        ChannelDownloadResolver::validateDownloadBindings(*snapshot, downloads);
    ASSERT_EQ(rows.size(), 2u);
    view->showRows(rows, rows[1].id.placementID, snapshot->channel.name);
    for (const ChannelDownloadRow& row : rows) {
        service.startDownload(row, QPointer<QWidget>(&window), snapshot->channel.name);
    }
    // Both conditions together describe the wanted picture: the first row has completed and the
    // one transfer still active is the second.
    ASSERT_TRUE(test_support::spinEventLoopUntil(
        [&] {
            return service.activeTransferCount() == 1 &&
                   std::holds_alternative<ReaderDownloadService::Completed>(
                       service.transfer(rows[0].id)->state);
        },
        5s));
    // Runs the event loop a little longer so that the widgets can repaint with the final states
    // before the grab.
    QTest::qWait(100);
    save(window, *folder + u"/downloads.png"_s);
    // Cancelling releases the downloader's wait. The count has to reach zero before the service
    // and the window go out of scope.
    service.cancelDownload(rows[1].id);
    ASSERT_TRUE(
        test_support::spinEventLoopUntil([&] { return service.activeTransferCount() == 0; }, 5s));
}

TEST(InterfaceScreenshots, ChannelHomePage) {
    const std::optional<QString> folder = screenshotFolder();
    if (!folder) {
        GTEST_SKIP() << "ORRISWEAVE_SCREENSHOT_DIRECTORY is not set";
    }
    ChannelHomeViewController page;
    auto loader = std::make_shared<test_support::ScriptedImageLoader>();
    // Set before the Channel is shown, so that the page's image requests reach this loader and can
    // be answered below.
    page.setImageLoader(loader);
    page.resize(1000, 700);
    ASSERT_TRUE(test_support::showAndExpose(&page));
    page.showChannel(everythingSnapshot());
    // A plain if, not an assertion: when no image is requested within two seconds the page is
    // still pictured, without the icon.
    if (test_support::spinEventLoopUntil([&] { return !loader->calls.isEmpty(); }, 2s)) {
        QImage icon(64, 64, QImage::Format_ARGB32);
        icon.fill(QColor(0x2E, 0x7D, 0x32));
        loader->succeed(0, QPixmap::fromImage(icon));
    }
    QTest::qWait(200);
    save(page, *folder + u"/home.png"_s);
}

} // namespace
} // namespace orrisweave
