/*
 * Runs real downloads against a local HTTPS test server and checks the accessibility notifications
 * they raise while a line edit keeps the focus. Each step queues a destination answer, starts a
 * download through the service, waits until its transfer is inactive and then reads the recorder.
 * The recorder is not cleared between steps, so every expectation covers all that was said since
 * the first one.
 */
#include "app/interface-views/download_end_announcer.h"
#include "tests/support/proxied_test_server.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/accessibility_events.h"
#include "tests/support/widgets/widget_input.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <deque>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// What a screen reader hears when a download ends while the focus is elsewhere in the window.

namespace orrisweave {
namespace {

using test_support::AccessibilityEvent;
using test_support::AccessibilityEventRecorder;
using test_support::spinEventLoopUntil;
using test_support::TestHTTPResponse;
using Service = ReaderDownloadService;

// Answers each destination question at once, with the next answer the test gave.
class AnsweringDestination final : public ReaderDownloadDestinationSelecting {
public:
    // Nothing here suspends, so one call takes exactly one answer. The queue must not be empty at
    // that point: front() on an empty deque is undefined, so a test queues its answer before it
    // starts the download.
    QCoro::Task<std::optional<QUrl>> select(QString, QPointer<QWidget>) override {
        std::optional<QUrl> answer = answers.front();
        answers.pop_front();
        co_return answer;
    }

    std::deque<std::optional<QUrl>> answers;
};

// Each call makes new random identifiers, so two rows with the same path are still separate
// downloads to the service. The parse result is dereferenced unchecked, so the path has to start
// with a slash and form a valid URL.
ChannelDownloadRow fileRow(const QString& name, const QString& path) {
    ChannelDownloadRow::Identity id{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    return ChannelDownloadRow{id, name, *ChannelURL::parse(u"https://files.example.com"_s + path),
                              std::nullopt, std::nullopt};
}

// The notifications that appeared: screen readers say a notification as it appears.
std::vector<AccessibilityEvent> notifications(const AccessibilityEventRecorder& recorder) {
    std::vector<AccessibilityEvent> shown;
    for (const AccessibilityEvent& event : recorder.eventsOf(QAccessible::ObjectShow)) {
        // Other objects that appear raise ObjectShow too; the role tells a notification from them.
        if (event.role == QAccessible::Notification) {
            shown.push_back(event);
        }
    }
    return shown;
}

TEST(DownloadEndAnnouncerTest, SaysEachFinishedAndFailedDownloadWithItsReasonWhereverTheFocusIs) {
    test_support::ProxiedHTTPSTestServer site;
    site.server().route("/files/report.pdf", TestHTTPResponse::withBody(200, "report"));
    site.server().route("/files/maps.zip", TestHTTPResponse::withBody(404, "gone"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The test keeps its own share of the pointer so that it can queue answers after the service
    // has been built.
    auto destination = std::make_shared<AnsweringDestination>();
    Service service(destination,
                    std::make_shared<URLSessionChannelFileDownloader>(site.clientConfiguration()));
    QWidget window;
    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    // Declared after the service and the window, so it is destroyed before both of the objects it
    // points to.
    DownloadEndAnnouncer announcer(&service, &window);
    ASSERT_TRUE(test_support::showAndExpose(&window));
    window.activateWindow();
    ASSERT_TRUE(spinEventLoopUntil([&] { return window.isActiveWindow(); }));
    field->setFocus(Qt::OtherFocusReason);
    // Starts after the field has taken the focus; otherwise that focus event would break the last
    // check, which expects none.
    AccessibilityEventRecorder recorder;

    const ChannelDownloadRow report = fileRow(u"report.pdf"_s, u"/files/report.pdf"_s);
    const ChannelDownloadRow maps = fileRow(u"Maps.zip"_s, u"/files/maps.zip"_s);
    // Shares the report's path but has its own identity, so its transfer is looked up separately.
    const ChannelDownloadRow notes = fileRow(u"notes.txt"_s, u"/files/report.pdf"_s);
    // Begins with the row's name, "Maps.zip", not with the name chosen for saving, "maps.zip".
    const QString failed = u"Maps.zip, Failed: The file server returned HTTP 404."_s;
    const struct {
        const char* what;
        const ChannelDownloadRow& file;
        std::optional<QString> chosen;
        // Cumulative: the lists hold 1, 2, 2 and 3 entries. Declining adds nothing, while a second
        // failure of the same row must be said again although its text is identical.
        std::vector<QString> said;
    } steps[] = {
        {"finished", report, u"report.pdf"_s, {u"report.pdf, Downloaded"_s}},
        {"failed", maps, u"maps.zip"_s, {u"report.pdf, Downloaded"_s, failed}},
        {"declined: the user's own act",
         notes,
         std::nullopt,
         {u"report.pdf, Downloaded"_s, failed}},
        {"failed again", maps, u"maps.zip"_s, {u"report.pdf, Downloaded"_s, failed, failed}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        destination->answers.push_back(
            step.chosen ? std::optional<QUrl>(QUrl::fromLocalFile(folder.filePath(*step.chosen)))
                        : std::nullopt);
        service.startDownload(step.file, nullptr, std::nullopt);
        ASSERT_TRUE(
            spinEventLoopUntil([&] { return !service.transfer(step.file.id)->isActive(); }, 20s));
        // Anything said is said as the final state is applied.
        const std::vector<AccessibilityEvent> said = notifications(recorder);
        // Stops the test on a mismatch, since the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(said.size(), step.said.size());
        for (size_t index = 0; index < said.size(); ++index) {
            EXPECT_EQ(said[index].name.toStdString(), step.said[index].toStdString())
                << test_support::describe(said[index]);
            EXPECT_FALSE(said[index].objectHadFocus);
        }
    }
    EXPECT_EQ(announcer.lastAnnouncement(), failed);
    // The focus stays where it was.
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(recorder.eventsOf(QAccessible::Focus).empty());
}

} // namespace
} // namespace orrisweave
