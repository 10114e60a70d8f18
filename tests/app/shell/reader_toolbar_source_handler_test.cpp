/*
 * Checks that changes reported to a ReaderToolbarSourceHandler reach its handler later, from the
 * event loop, and that a run of changes makes one call. Changes come in through noteChange or a
 * followed notification, and runQueued then lets the queued report through so the counters can be
 * compared.
 */
#include "app/shell/reader_toolbar_source_handler.h"
#include "core/model/notification_center.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>
#include <memory>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;

const QString changed = u"ReaderToolbarSourceHandlerTest.changed"_s;

// Runs what the event loop has queued so far.
void runQueued() {
    QCoreApplication::processEvents();
}

TEST(ReaderToolbarSourceHandler, DeliversLaterOnceForEveryRunOfChangesAndOnlyToTheLastHandler) {
    ReaderToolbarSourceHandler handler;
    int replaced = 0;
    int calls = 0;
    handler.setHandler([&] { ++replaced; });
    handler.noteChange();
    // The change above is already queued. Delivery uses the handler set at that moment, so the
    // three changes give one call here and none to the first handler.
    handler.setHandler([&] { ++calls; });
    handler.noteChange();
    handler.noteChange();
    EXPECT_EQ(calls, 0) << "never inside the change";
    runQueued();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(replaced, 0);

    handler.noteChange();
    runQueued();
    EXPECT_EQ(calls, 2);

    // An emptied handler ends the reports, also one already on its way.
    handler.noteChange();
    handler.setHandler({});
    runQueued();
    EXPECT_EQ(calls, 2);
}

TEST(ReaderToolbarSourceHandler, FollowsOnlyTheNamedSendersPosts) {
    QObject source;
    QObject other;
    ReaderToolbarSourceHandler handler;
    ReaderToolbarSourceHandler followsNobody;
    int calls = 0;
    int strayCalls = 0;
    handler.setHandler([&] { ++calls; });
    followsNobody.setHandler([&] { ++strayCalls; });
    handler.followNotification(changed, &source);
    // A null sender means nobody, not everybody, so neither post below may reach this handler.
    followsNobody.followNotification(changed, nullptr);

    NotificationCenter::defaultCenter().post(changed, &other);
    runQueued();
    EXPECT_EQ(calls, 0);
    NotificationCenter::defaultCenter().post(changed, &source);
    EXPECT_EQ(calls, 0);
    runQueued();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(strayCalls, 0);
}

TEST(ReaderToolbarSourceHandler, NothingArrivesOnceItIsGoneAndAHandlerMayReplaceItself) {
    int calls = 0;
    auto handler = std::make_unique<ReaderToolbarSourceHandler>();
    handler->setHandler([&] { ++calls; });
    handler->noteChange();
    // A report is still queued here and must not arrive after the destruction.
    handler.reset();
    runQueued();
    EXPECT_EQ(calls, 0);

    ReaderToolbarSourceHandler replacing;
    int later = 0;
    // The function replaces itself while it runs. The first report counts in calls, the second in
    // later.
    replacing.setHandler([&] {
        ++calls;
        replacing.setHandler([&] { ++later; });
    });
    replacing.noteChange();
    runQueued();
    replacing.noteChange();
    runQueued();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(later, 1);
}

} // namespace
} // namespace orrisweave
