#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/network/url_session_channel_http_client.h"
#include "tests/app/application/reader_launch.h"
#include "tests/support/https_test_server.h"
#include "tests/support/private_dbus_session.h"
#include "tests/support/reader_process.h"
#include "tests/support/reader_scripting_client.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/xvfb_display.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test_support::ReaderProcess;
using test_support::ReaderScriptingClient;

// One kind of interface of the Channel that has them all, and the view that shows it; none for
// the Channel's Home page.
struct InterfaceCase {
    const char* kind;
    std::optional<QString> viewID;
};

void PrintTo(const InterfaceCase& interface, std::ostream* stream) {
    *stream << interface.kind;
}

const QUuid everythingID{u"c0000000-0000-4000-8000-000000000009"_s};

// The Channel with every kind of interface as its publisher serves it from `server`: the images
// and the page it shows come from there too (the files it offers are only named).
QByteArray everythingManifest(const test_support::HTTPSTestServer& server) {
    QString text = QString::fromUtf8(
        test_support::readTestFile(
            test_support::sourceTreePath(u"tests/fixtures/manifests/valid/v9-everything.json"_s))
            .value_or(QByteArray()));
    text.replace(
        QRegularExpression(u"https://([a-z]+\\.)?example\\.com/(?=[^\"]*\\.(jpg|png|html)\")"_s),
        server.urlText(u"/"));
    return text.toUtf8();
}

// Leaves in `storageFolder` the library of a reader that followed the Channel from `server` and
// last showed `viewID` of it (its Home page without one), as the next start shows it again.
void storeLibraryShowing(const QString& storageFolder, const test_support::HTTPSTestServer& server,
                         const std::optional<QString>& viewID) {
    ASSERT_TRUE(QDir().mkpath(storageFolder));
    ChannelInstallationLibrary library(
        std::make_unique<FileChannelInstallationStorage>(
            QDir(storageFolder).filePath(u"Channels.plist"_s)),
        std::make_shared<URLSessionChannelHTTPClient>(server.clientConfiguration(),
                                                      ChannelClientLimits::standard()),
        ChannelManifestDecoder(), [] { return Instant::now(); });
    test_support::runTask(library.installChannel(server.url(u"/channels/everything.json")),
                          std::chrono::seconds(60));
    library.openView(everythingID, viewID ? std::optional(QUuid(*viewID)) : std::nullopt);
}

// The reader under a window manager (openbox) on an X display of the test's own, with the
// Channel that has every kind of interface followed and last shown on one of them.
class ReaderWindowCloseTest : public ::testing::TestWithParam<InterfaceCase> {
protected:
    void TearDown() override {
        if (HasFailure()) {
            printReaderOutput({reader.get()});
        }
    }

    QTemporaryDir home;
    test_support::PrivateDBusSession bus;
    ReaderScriptingClient client{bus.connect(u"closed-reader-"_s + QUuid::createUuid().toString())};
    test_support::HTTPSTestServer server;
    std::unique_ptr<test_support::XvfbDisplay> display;
    std::unique_ptr<test_support::X11Desktop> desktop;
    std::unique_ptr<ReaderProcess> reader;
};

// Closing the window, as its close button and Alt+F4 do, ends the reader whatever interface it
// showed: a later start would otherwise hand over to a reader without a window.
TEST_P(ReaderWindowCloseTest, ClosingTheWindowEndsTheReader) {
    ASSERT_TRUE(home.isValid());
    const QString authority = home.filePath(u"test-authority.pem"_s);
    test_support::writeTestFile(
        authority, test_support::TestCertificateAuthority::shared().certificate().toPem());
    const test_support::TestHTTPResponse manifest = [&] {
        test_support::TestHTTPResponse response =
            test_support::TestHTTPResponse::withBody(200, everythingManifest(server));
        response.withHeader("Content-Type", "application/vnd.veldtwing.channel+json; version=9");
        return response;
    }();
    server.route("/channels/everything.json", manifest);

    ASSERT_NO_FATAL_FAILURE(
        storeLibraryShowing(home.filePath(u"storage"_s), server, GetParam().viewID));

    display = std::make_unique<test_support::XvfbDisplay>(QSize(1280, 800));
    desktop = std::make_unique<test_support::X11Desktop>(display->name());
    test_support::ReaderLaunch launch = readerLaunchOnDisplay(bus, home, display->name());
    launch.trustedCertificatesFile = authority;
    reader = std::make_unique<ReaderProcess>(launch);
    reader->start();
    ASSERT_TRUE(client.waitUntilServing(120s)) << "the reader did not serve";
    // The interface is up by the time the reader answers: it shows what it showed last as it
    // starts.
    const std::optional<QList<test_support::ScriptedChannel>> current =
        client.currentChannel().channelList();
    ASSERT_TRUE(current && current->size() == 1 &&
                current->front().uniqueID == everythingID.toString(QUuid::WithoutBraces).toUpper());
    std::optional<QString> window;
    ASSERT_TRUE(test_support::spinEventLoopUntil(
        [&] {
            window = desktop->windowOf(reader->processID());
            return window.has_value();
        },
        120s));

    ASSERT_TRUE(desktop->close(*window));
    // Generous: it is an end, not a speed, that is asked for.
    EXPECT_TRUE(test_support::spinEventLoopUntil([&] { return !reader->isRunning(); }, 60s))
        << "the reader runs on without its window";
    EXPECT_EQ(reader->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(reader->exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EachInterface, ReaderWindowCloseTest,
    ::testing::Values(InterfaceCase{"Home", std::nullopt},
                      InterfaceCase{"Browse", u"d0000000-0000-4000-8000-000000000041"_s},
                      InterfaceCase{"Bookmarks", u"d0000000-0000-4000-8000-000000000042"_s},
                      InterfaceCase{"Downloads", u"d0000000-0000-4000-8000-000000000043"_s},
                      InterfaceCase{"Events", u"d0000000-0000-4000-8000-000000000044"_s},
                      InterfaceCase{"Publication", u"d0000000-0000-4000-8000-000000000045"_s},
                      InterfaceCase{"Map", u"d0000000-0000-4000-8000-000000000046"_s},
                      InterfaceCase{"Search", u"d0000000-0000-4000-8000-000000000047"_s},
                      InterfaceCase{"ContentPage", u"d0000000-0000-4000-8000-000000000048"_s}),
    [](const auto& info) { return std::string(info.param.kind); });

} // namespace
} // namespace orrisweave
