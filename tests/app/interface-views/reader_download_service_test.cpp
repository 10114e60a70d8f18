/*
 * Exercises the download service from the suggested file name, through the question of where to
 * save, to the finished transfer. The service asks a destination object for a place, hands address
 * and place to a downloader, and posts didChange as the transfer's state moves. Tests script one
 * or both of these collaborators and read the outcome through transfer(), order() and the posts. A
 * scripted question stays open until the test answers it, so the event loop has to run until the
 * question has arrived before an answer is given. The save panel tests leave the service out and
 * drive a live QFileDialog instead.
 */
#include "app/interface-views/reader_download_service.h"
#include "app/interface-views/save_panel_download_destination.h"
#include "core/model/notification_center.h"
#include "tests/support/proxied_test_server.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::ProxiedHTTPSTestServer;
using test_support::readTestFile;
using test_support::spinEventLoopUntil;
using test_support::TestHTTPResponse;
using Service = ReaderDownloadService;

// The parse result is dereferenced without a check, so the text passed in must be an address that
// parses.
ChannelURL address(const QString& text) {
    return *ChannelURL::parse(text);
}

// Two of the three ids are fixed and the placement is fresh by default, so two calls give rows
// with different identities even for the same name and address. A test that needs the same
// identity twice copies a row instead.
ChannelDownloadRow row(const QString& fileName, const QString& url,
                       std::optional<QString> fileType = std::nullopt,
                       QUuid placement = QUuid::createUuid()) {
    ChannelDownloadRow::Identity id{QUuid(u"{8d0c3c55-1f43-4a7e-9a43-2f4d50c61b01}"_s),
                                    QUuid(u"{2b1e7ab3-7c38-4c47-8d2b-5a6b2e7d9c02}"_s), placement};
    return ChannelDownloadRow{id, fileName, address(url), std::nullopt, std::move(fileType)};
}

// Answers the destination question when the test says so, as the user would.
class ScriptedDestination final : public ReaderDownloadDestinationSelecting {
public:
    // Each call opens its own question, so several can wait at once. The wakeup is queued as a
    // copy: waking the queued copy has to release the wait on the local one, which means that
    // copies share their state.
    QCoro::Task<std::optional<QUrl>> select(QString fileName, QPointer<QWidget>) override {
        askedNames.push_back(fileName);
        TaskWakeup wakeup;
        pending.push_back(wakeup);
        // No cancellation is passed to the wait, so cancelling the download does not close the
        // question; only answerWith() does.
        co_await wakeup.wait(nullptr);
        // Read after the wait, because the answer is not known before. All questions share this
        // one slot, so if two answers were set before the first waiter resumed, both waiters would
        // see the second.
        std::optional<QUrl> result = answer;
        co_return result;
    }

    // Answers the question that has waited longest. One must be pending, since front() and
    // pop_front() need a non-empty queue. The answer is stored before the wake so that the resumed
    // coroutine finds it, and nullopt stands for a declined question.
    void answerWith(std::optional<QUrl> url) {
        answer = std::move(url);
        TaskWakeup oldest = pending.front();
        pending.pop_front();
        oldest.wake();
    }

    // Keeps the name from every question ever asked, so its size numbers the attempts, while
    // pending shrinks again with each answer.
    std::vector<QString> askedNames;
    std::deque<TaskWakeup> pending;
    std::optional<QUrl> answer;
};

class ReaderDownloadServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Counts the posts of this service alone. Comparing the count before and after a call
        // shows whether the call announced a change.
        NotificationCenter::defaultCenter().observe(Service::didChange, &service, &observer,
                                                    [this](const Notification&) { ++posts; });
    }

    // The row must have a transfer: transfer() returns null for an identity without one, and the
    // result is dereferenced here.
    Service::State stateOf(const ChannelDownloadRow& file) const {
        return service.transfer(file.id)->state;
    }

    // Waits for the transfer to stop being active, whichever way it ends, so the caller still has
    // to check the state. False means that 20 seconds passed first.
    bool waitForFinalState(const ChannelDownloadRow& file) {
        return spinEventLoopUntil([&] { return !service.transfer(file.id)->isActive(); }, 20s);
    }

    // The order of these members matters. The service is built from the destination and from the
    // site's client configuration, so both come before it, and on destruction the service goes
    // before the server it talks to.
    ProxiedHTTPSTestServer site;
    QTemporaryDir folder;
    std::shared_ptr<ScriptedDestination> destination = std::make_shared<ScriptedDestination>();
    Service service{destination,
                    std::make_shared<URLSessionChannelFileDownloader>(site.clientConfiguration())};
    QObject observer;
    int posts = 0;
};

TEST_F(ReaderDownloadServiceTest, DownloadsThroughTheProxyIntoTheChosenFileWithProgress) {
    QByteArray body(300 * 1024, 'x');
    TestHTTPResponse response = TestHTTPResponse::withBody(200, body);
    // Slows the answer down so that progress can be seen: 300 KB in pieces of 16 KB makes 19
    // pieces, and at 20 ms apart they take over a third of a second.
    response.pieceSize = 16 * 1024;
    response.pieceDelay = 20ms;
    site.server().route("/files/report.pdf", response);
    const ChannelDownloadRow file =
        row(u"report"_s, u"https://files.example.com/files/report.pdf"_s, u"application/pdf"_s);
    std::vector<Service::State> seen;
    QObject recorder;
    // Registered before the download starts, or the first state, Choosing, would be missed. Each
    // post records the state as it stands at that moment.
    NotificationCenter::defaultCenter().observe(Service::didChange, &service, &recorder,
                                                [&](const Notification&) {
                                                    if (const auto* t = service.transfer(file.id)) {
                                                        seen.push_back(t->state);
                                                    }
                                                });

    service.startDownload(file, nullptr, u"Field Notes"_s);
    // The transfer counts as active at once, while its place is still to be chosen.
    EXPECT_EQ(service.activeTransferCount(), 1);
    ASSERT_TRUE(spinEventLoopUntil([&] { return !destination->askedNames.empty(); }, 5s));
    // The row's name is plain "report"; the extension comes from its type, application/pdf.
    EXPECT_EQ(destination->askedNames, std::vector<QString>{u"report.pdf"_s});
    const QUrl chosen = QUrl::fromLocalFile(folder.filePath(u"mine.pdf"_s));
    destination->answerWith(chosen);
    ASSERT_TRUE(waitForFinalState(file));

    EXPECT_EQ(stateOf(file), Service::State(Service::Completed{chosen}));
    EXPECT_EQ(readTestFile(folder.filePath(u"mine.pdf"_s)), body);
    EXPECT_EQ(service.transfer(file.id)->channelName, u"Field Notes"_s);
    EXPECT_FALSE(service.hasRunningTask(file.id));
    EXPECT_EQ(service.activeTransferCount(), 0);
    // Choosing, downloading from 0, at least one report in between, the full size, completed.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front(), Service::State(Service::Choosing{}));
    EXPECT_EQ(seen[1], Service::State(Service::Downloading{ChannelDownloadProgress(0)}));
    // The last entry is Completed, so the one before it must be the full report, with 307200 bytes
    // received of 307200.
    EXPECT_EQ(seen[seen.size() - 2], Service::State(Service::Downloading{
                                         ChannelDownloadProgress(body.size(), body.size())}));
    // Starting at -1 lets the first report of 0 bytes pass. Equal neighbours are allowed; only a
    // step backwards fails.
    qint64 last = -1;
    for (const Service::State& state : seen) {
        if (const auto* downloading = std::get_if<Service::Downloading>(&state)) {
            EXPECT_GE(downloading->progress.receivedBytes, last);
            last = downloading->progress.receivedBytes;
        }
    }
}

// Takes one row through three attempts that end in different ways. A new attempt can begin each
// time because the one before is no longer active, and the growing size of askedNames tells which
// question is open.
TEST_F(ReaderDownloadServiceTest, DecliningCancellingAndFailingEndAsTheyShould) {
    site.server().route("/missing", TestHTTPResponse::withBody(404, "gone"));
    const ChannelDownloadRow file = row(u"a.zip"_s, u"https://files.example.com/missing"_s);

    service.startDownload(file, nullptr, std::nullopt);
    ASSERT_TRUE(spinEventLoopUntil([&] { return destination->askedNames.size() == 1; }, 5s));
    destination->answerWith(std::nullopt);
    ASSERT_TRUE(waitForFinalState(file));
    EXPECT_EQ(stateOf(file), Service::State(Service::Cancelled{}));
    // Declining is the user's choice, not a failure, so nothing is counted as unseen.
    EXPECT_EQ(service.unseenFailureCount(), 0);

    // Cancelled while the question is up: choosing a place afterwards writes nothing.
    service.startDownload(file, nullptr, std::nullopt);
    ASSERT_TRUE(spinEventLoopUntil([&] { return destination->askedNames.size() == 2; }, 5s));
    service.cancelDownload(file.id);
    // The cancellation shows only once the question is answered, because the destination's wait
    // does not listen for it. Until then the transfer stays in Choosing.
    EXPECT_EQ(stateOf(file), Service::State(Service::Choosing{}));
    destination->answerWith(QUrl::fromLocalFile(folder.filePath(u"a.zip"_s)));
    ASSERT_TRUE(waitForFinalState(file));
    EXPECT_EQ(stateOf(file), Service::State(Service::Cancelled{}));
    EXPECT_FALSE(QFile::exists(folder.filePath(u"a.zip"_s)));

    // Retried: the server's refusal is a failure with its text.
    service.startDownload(file, nullptr, std::nullopt);
    ASSERT_TRUE(spinEventLoopUntil([&] { return destination->askedNames.size() == 3; }, 5s));
    destination->answerWith(QUrl::fromLocalFile(folder.filePath(u"a.zip"_s)));
    ASSERT_TRUE(waitForFinalState(file));
    EXPECT_EQ(stateOf(file),
              Service::State(Service::Failed{u"The file server returned HTTP 404."_s}));
    // All three attempts share one identity, so they leave one entry in the order.
    EXPECT_EQ(service.order().size(), 1);
    // Only the failure counts until the list of transfers has been seen.
    EXPECT_EQ(service.unseenFailureCount(), 1);
    service.markTransfersSeen();
    EXPECT_EQ(service.unseenFailureCount(), 0);
}

TEST_F(ReaderDownloadServiceTest, OneTransferPerIdentityAndDismissOnlyWhenFinished) {
    const ChannelDownloadRow first = row(u"a.pdf"_s, u"https://files.example.com/a"_s);
    // The copy keeps the id and changes just the name. Starting it while the first is active must
    // be ignored: no post, no second entry, and the stored row keeps the name "a.pdf".
    ChannelDownloadRow same = first;
    same.fileName = u"other name.pdf"_s;
    const ChannelDownloadRow second = row(u"b.pdf"_s, u"https://files.example.com/b"_s);

    service.startDownload(first, nullptr, std::nullopt);
    const int postsAfterStart = posts;
    service.startDownload(same, nullptr, std::nullopt);
    EXPECT_EQ(posts, postsAfterStart);
    service.startDownload(second, nullptr, std::nullopt);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(service.order(), (QList<ChannelDownloadRow::Identity>{first.id, second.id}));
    EXPECT_EQ(service.transfer(first.id)->row.fileName, u"a.pdf"_s);
    EXPECT_EQ(service.activeTransferCount(), 2);

    // An active transfer cannot be dismissed.
    const int before = posts;
    service.dismissDownload(first.id);
    EXPECT_EQ(posts, before);
    EXPECT_NE(service.transfer(first.id), nullptr);

    // Declined, it keeps its place when started again, and goes when dismissed.
    ASSERT_TRUE(spinEventLoopUntil([&] { return destination->askedNames.size() >= 1; }, 5s));
    // Questions are answered in the order they were asked, so this declines the first file and the
    // next answer declines the second. Waiting in between lets the first take its answer before
    // the shared slot is written again.
    destination->answerWith(std::nullopt);
    ASSERT_TRUE(waitForFinalState(first));
    destination->answerWith(std::nullopt);
    ASSERT_TRUE(waitForFinalState(second));
    // Each start gives the transfer a new attempt id, although its identity and its place in the
    // order stay the same.
    const QUuid firstAttempt = service.transfer(first.id)->attempt;
    service.startDownload(first, nullptr, u"Renamed"_s);
    EXPECT_NE(service.transfer(first.id)->attempt, firstAttempt);
    EXPECT_EQ(service.order(), (QList<ChannelDownloadRow::Identity>{first.id, second.id}));
    destination->answerWith(std::nullopt);
    ASSERT_TRUE(waitForFinalState(first));
    service.dismissDownload(first.id);
    EXPECT_EQ(service.order(), QList<ChannelDownloadRow::Identity>{second.id});
    EXPECT_EQ(service.transfer(first.id), nullptr);

    // Dismissing an identity that has no transfer still announces a change.
    const int beforeUnknown = posts;
    // row() makes a fresh placement, so the service cannot know this identity.
    service.dismissDownload(row(u"x"_s, u"https://files.example.com/x"_s).id);
    EXPECT_EQ(posts, beforeUnknown + 1);
}

// Reports what the test gives it, then waits until the test lets it finish.
class ReportingDownloader final : public ChannelFileDownloading {
public:
    // Passes on all reports back to back before the first wait, so they have to be filled in
    // before the download starts. The coroutine then stays open, which keeps the transfer in
    // Downloading until the test wakes finish.
    QCoro::Task<void> download(ChannelURL, ChannelDownloadDestination,
                               ChannelDownloadProgressHandler progress,
                               TaskCancellationHandle cancellation) override {
        for (const ChannelDownloadProgress& report : reports) {
            progress(report);
        }
        TaskWakeup wakeup = finish;
        co_await wakeup.wait(std::move(cancellation));
    }
    std::vector<ChannelDownloadProgress> reports;
    TaskWakeup finish;
};

TEST(ReaderDownloadProgressTest, NeverMovesBackwardsAndKeepsTheTotalUntilToldOtherwise) {
    QTemporaryDir folder;
    auto destination = std::make_shared<ScriptedDestination>();
    auto downloader = std::make_shared<ReportingDownloader>();
    // The second report falls back from 100 to 50 bytes, and the third leaves out the total.
    downloader->reports = {ChannelDownloadProgress(100, 1000), ChannelDownloadProgress(50, 1000),
                           ChannelDownloadProgress(200)};
    Service service(destination, downloader);
    const ChannelDownloadRow file = row(u"a.bin"_s, u"https://files.example.com/a"_s);
    std::vector<ChannelDownloadProgress> shown;
    QObject observer;
    NotificationCenter::defaultCenter().observe(
        Service::didChange, &service, &observer, [&](const Notification&) {
            if (const auto* d =
                    std::get_if<Service::Downloading>(&service.transfer(file.id)->state)) {
                shown.push_back(d->progress);
            }
        });

    service.startDownload(file, nullptr, std::nullopt);
    ASSERT_TRUE(spinEventLoopUntil([&] { return destination->pending.size() == 1; }, 5s));
    destination->answerWith(QUrl::fromLocalFile(folder.filePath(u"a.bin"_s)));
    ASSERT_TRUE(spinEventLoopUntil([&] { return shown.size() == 3; }, 5s));
    // Runs the events still queued, so that a surplus fourth post would be recorded before the
    // comparison.
    QCoreApplication::processEvents();
    // The first entry is the start of the download. The report of 50 bytes is dropped because 100
    // was already shown, and the report of 200 bytes without a total takes over the 1000 known
    // from before.
    EXPECT_EQ(shown, (std::vector<ChannelDownloadProgress>{ChannelDownloadProgress(0),
                                                           ChannelDownloadProgress(100, 1000),
                                                           ChannelDownloadProgress(200, 1000)}));
    downloader->finish.wake();
    ASSERT_TRUE(spinEventLoopUntil([&] { return !service.transfer(file.id)->isActive(); }, 5s));
    EXPECT_EQ(service.transfer(file.id)->state,
              Service::State(Service::Completed{QUrl::fromLocalFile(folder.filePath(u"a.bin"_s))}));
}

TEST(ReaderDownloadFileNameTest, SuggestsNamesByTypeAndAddress) {
    struct Case {
        QString fileName;
        std::optional<QString> fileType;
        QString url;
        QString expected;
    };
    // An extension already in the name wins, then the type, then the address. The type may be a
    // MIME type or a bare suffix, with spaces and capitals evened out: "  PDF \n" gives
    // report.pdf. An unknown type falls through to the address, whose spelling is kept, so p.JPG
    // gives photo.JPG. Not every address suffix is used: a.zip adds .zip, while a.txt adds
    // nothing.
    const Case cases[] = {
        {u"report"_s, u"application/pdf"_s, u"https://e.example/x"_s, u"report.pdf"_s},
        {u"report"_s, u"  PDF \n"_s, u"https://e.example/x"_s, u"report.pdf"_s},
        {u"report"_s, std::nullopt, u"https://e.example/files/a.zip"_s, u"report.zip"_s},
        {u"report"_s, std::nullopt, u"https://e.example/files/a.txt"_s, u"report"_s},
        {u"notes.txt"_s, u"application/pdf"_s, u"https://e.example/a.zip"_s, u"notes.txt"_s},
        {u""_s, u"pdf"_s, u"https://e.example/x"_s, u"Download.pdf"_s},
        {u"photo"_s, u"no-such-type"_s, u"https://e.example/p.JPG"_s, u"photo.JPG"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Service::suggestedDownloadFileName(row(c.fileName, c.url, c.fileType)),
                  c.expected)
            << c.fileName.toStdString() << " / " << c.url.toStdString();
    }
}

TEST(ReaderDownloadSavePanelTest, AddsTheExtensionOnlyToANameWithout) {
    EXPECT_EQ(SavePanelDownloadDestination::userEnteredFilename(u"final"_s, u"pdf"_s),
              u"final.pdf"_s);
    EXPECT_EQ(SavePanelDownloadDestination::userEnteredFilename(u"final.doc"_s, u"pdf"_s),
              u"final.doc"_s);
    EXPECT_EQ(SavePanelDownloadDestination::userEnteredFilename(u"final"_s, u""_s), u"final"_s);
}

TEST(ReaderDownloadSavePanelTest, AsksWithADownloadDialogOnTheWindow) {
    QTemporaryDir folder;
    QWidget window;
    window.show();
    SavePanelDownloadDestination selector;
    // The outer optional tells whether select() has returned, the inner one whether a file was
    // chosen.
    std::optional<std::optional<QUrl>> answer;
    // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
    // named variable that outlives the wait.
    auto ask = [&]() -> QCoro::Task<void> {
        QPointer<QWidget> owner(&window);
        answer = co_await selector.select(u"report.pdf"_s, std::move(owner));
    };
    // A QCoro task runs at once up to its first suspension, so the dialog already exists when the
    // call returns and can be looked up without running the event loop.
    QCoro::Task<void> asking = ask();
    auto* dialog = window.findChild<QFileDialog*>(SavePanelDownloadDestination::dialogObjectName);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), u"Download File"_s);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), u"Download"_s);
    // The suffix here and the MIME filter below both follow from the suggested name, report.pdf.
    EXPECT_EQ(dialog->defaultSuffix(), u"pdf"_s);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->mimeTypeFilters(), QStringList{u"application/pdf"_s});
    dialog->selectFile(folder.filePath(u"chosen.pdf"_s));
    // accept() is protected in QFileDialog but public in QDialog. The cast makes it callable, and
    // as it is virtual, the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(spinEventLoopUntil([&] { return answer.has_value(); }, 5s));
    EXPECT_EQ(*answer, QUrl::fromLocalFile(folder.filePath(u"chosen.pdf"_s)));
}

TEST(ReaderDownloadSavePanelTest, StartsInTheDownloadsFolderThenInTheFolderLastUsed) {
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(u"config"_s));
    ASSERT_TRUE(QDir(home.path()).mkpath(u"Downloads"_s));
    ASSERT_TRUE(QDir(home.path()).mkpath(u"Elsewhere"_s));
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // Both variables are redirected before the selector is made, so that the standard folders
    // resolve inside the temporary home and not in the home of whoever runs the test.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(u"config"_s).toUtf8());
    // Puts the variables back on every way out, including an early return from a failed ASSERT.
    // Declared after home, it runs before the temporary folder is removed.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        qputenv("XDG_CONFIG_HOME", savedConfig);
    });
    QWidget window;
    window.show();
    // One selector serves all the steps, as each step depends on the folder that the earlier ones
    // left behind.
    SavePanelDownloadDestination selector;

    const struct {
        QString startFolder;
        QString chosenFolder;
    } steps[] = {
        {home.filePath(u"Downloads"_s), home.filePath(u"Elsewhere"_s)},
        // A cancelled dialog leaves the folder last used as it was.
        {home.filePath(u"Elsewhere"_s), QString()},
        {home.filePath(u"Elsewhere"_s), home.filePath(u"Downloads"_s)},
        {home.filePath(u"Downloads"_s), QString()},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.startFolder.toStdString());
        std::optional<std::optional<QUrl>> answer;
        auto ask = [&]() -> QCoro::Task<void> {
            QPointer<QWidget> owner(&window);
            answer = co_await selector.select(u"report.pdf"_s, std::move(owner));
        };
        QCoro::Task<void> asking = ask();
        auto* dialog =
            window.findChild<QFileDialog*>(SavePanelDownloadDestination::dialogObjectName);
        ASSERT_NE(dialog, nullptr);
        // Canonical paths are compared, so a temporary folder reached through a symbolic link
        // still matches.
        EXPECT_EQ(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(),
                  QFileInfo(step.startFolder).canonicalFilePath());
        // Becomes null if the dialog is deleted while the answer is awaited.
        const QPointer<QFileDialog> asked(dialog);
        if (step.chosenFolder.isEmpty()) {
            static_cast<QDialog*>(dialog)->reject();
        } else {
            dialog->selectFile(step.chosenFolder + u"/report.pdf"_s);
            static_cast<QDialog*>(dialog)->accept();
        }
        ASSERT_TRUE(spinEventLoopUntil([&] { return answer.has_value(); }, 30s));
        EXPECT_EQ(answer->has_value(), !step.chosenFolder.isEmpty());
        // A dialog that still exists gives up its object name; otherwise the next round's
        // findChild() could return this old dialog instead of the new one.
        if (asked) {
            asked->setObjectName(QString());
        }
    }
}

} // namespace
} // namespace orrisweave
