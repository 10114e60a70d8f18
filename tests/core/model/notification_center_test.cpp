/*
 * Checks that a notification center delivers by name and sender, and that an observation ends with
 * its removal, its receiver or its sender. The tests register handlers with observe, post, and
 * read the effect from a log or a counter. Handlers run before post returns, so the expectations
 * can follow it directly. The later tests change the set of observations from inside a handler,
 * where the order of registration decides what may still run.
 */
#include "core/model/notification_center.h"

#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// GoogleTest builds a new fixture for each test, so no observation or log entry carries over.
// center is declared first and thus destroyed last, after the objects it was given.
class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter center;
    QObject sender;
    QObject otherSender;
    QObject receiver;
    QStringList log;
};

TEST_F(NotificationCenterTest, DeliversByNameAndSenderInRegistrationOrder) {
    center.observe(u"Thing.didChange"_s, &sender, &receiver,
                   [this](const Notification&) { log << u"sender"_s; });
    center.observe(u"Thing.didChange"_s, nullptr, &receiver,
                   [this](const Notification&) { log << u"anyone"_s; });
    center.observe(u"Thing.didEnd"_s, nullptr, &receiver,
                   [this](const Notification&) { log << u"other name"_s; });

    center.post(u"Thing.didChange"_s, &sender);
    EXPECT_EQ(log, (QStringList{u"sender"_s, u"anyone"_s}));

    log.clear();
    // A post from another sender and a post without one both miss the observation bound to sender.
    // Each reaches only the one registered with nullptr, hence two "anyone" entries.
    center.post(u"Thing.didChange"_s, &otherSender);
    center.post(u"Thing.didChange"_s, nullptr);
    EXPECT_EQ(log, (QStringList{u"anyone"_s, u"anyone"_s}));
}

TEST_F(NotificationCenterTest, HandsTheNotificationToTheHandler) {
    Notification received;
    // The handler copies the notification, so its contents can be examined after post has
    // returned.
    center.observe(u"Thing.didChange"_s, &sender, &receiver,
                   [&](const Notification& notification) { received = notification; });

    center.post(u"Thing.didChange"_s, &sender, {{u"count"_s, 3}});

    EXPECT_EQ(received.name, u"Thing.didChange"_s);
    EXPECT_EQ(received.sender, &sender);
    EXPECT_EQ(received.payload.value(u"count"_s).toInt(), 3);
}

TEST_F(NotificationCenterTest, EndsObservationsWithTheirReceiver) {
    auto shortLived = std::make_unique<QObject>();
    int calls = 0;
    center.observe(u"A"_s, nullptr, shortLived.get(), [&](const Notification&) { ++calls; });
    center.observe(u"B"_s, nullptr, shortLived.get(), [&](const Notification&) { ++calls; });
    center.observe(u"A"_s, nullptr, &receiver, [&](const Notification&) { calls += 10; });
    ASSERT_EQ(center.observationCount(), 3);

    // No removal is called: the end of the receiver must end both its observations, one per name.
    // A stray call would raise the total above the 10 added by the remaining handler.
    shortLived.reset();
    center.post(u"A"_s, nullptr);
    center.post(u"B"_s, nullptr);

    EXPECT_EQ(calls, 10);
    EXPECT_EQ(center.observationCount(), 1);
}

TEST_F(NotificationCenterTest, NeverCallsTheObserverOfADestroyedSender) {
    auto destroyedSender = std::make_unique<QObject>();
    const QObject* address = destroyedSender.get();
    int calls = 0;
    center.observe(u"A"_s, address, &receiver, [&](const Notification&) { ++calls; });
    // The observation must be seen to work while the sender lives; otherwise the unchanged count
    // at the end would prove nothing.
    center.post(u"A"_s, address);
    ASSERT_EQ(calls, 1);

    destroyedSender.reset();
    // Only the address is posted (never read): a new object could have taken it.
    center.post(u"A"_s, address);

    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, RemovesOneObservationOrAllOfAReceiver) {
    int calls = 0;
    // Steps of 1, 10 and 100 make the sum show who was called. Without the first handler a post
    // adds 10 + 100 = 110; once the receiver is removed, the next adds 100 and gives 210.
    const auto first =
        center.observe(u"A"_s, nullptr, &receiver, [&](const Notification&) { calls += 1; });
    center.observe(u"A"_s, nullptr, &receiver, [&](const Notification&) { calls += 10; });
    QObject otherReceiver;
    center.observe(u"A"_s, nullptr, &otherReceiver, [&](const Notification&) { calls += 100; });

    center.removeObservation(first);
    center.post(u"A"_s, nullptr);
    EXPECT_EQ(calls, 110);

    center.removeObserver(&receiver);
    center.post(u"A"_s, nullptr);
    EXPECT_EQ(calls, 210);
    EXPECT_EQ(center.observationCount(), 1);
}

TEST_F(NotificationCenterTest, HandlersMayChangeTheObservationsWhilePosting) {
    auto laterReceiver = std::make_unique<QObject>();
    // Set only after the first handler is registered. The handler captures it by reference and so
    // sees the real value when the post runs.
    NotificationCenter::ObservationID removedLater = 0;
    center.observe(u"A"_s, nullptr, &receiver, [&](const Notification&) {
        log << u"first"_s;
        center.removeObservation(removedLater);
        laterReceiver.reset();
        center.observe(u"A"_s, nullptr, &receiver, [&](const Notification&) { log << u"added"_s; });
    });
    removedLater = center.observe(u"A"_s, nullptr, &receiver,
                                  [&](const Notification&) { log << u"removed"_s; });
    center.observe(u"A"_s, nullptr, laterReceiver.get(),
                   [&](const Notification&) { log << u"destroyed"_s; });
    center.observe(u"A"_s, nullptr, &receiver, [&](const Notification&) { log << u"last"_s; });

    // The first handler removes the second observation, destroys the receiver of the third and
    // adds a new one. The two that ended must not be called any more, the added one takes no part
    // in this post, and the fourth still runs.
    center.post(u"A"_s, nullptr);

    EXPECT_EQ(log, (QStringList{u"first"_s, u"last"_s}));
}

TEST_F(NotificationCenterTest, AHandlerMayRemoveItsOwnObservation) {
    int calls = 0;
    NotificationCenter::ObservationID self = 0;
    // The handler uses a capture after removing itself, so its closure has to stay alive until the
    // call returns.
    self = center.observe(u"A"_s, nullptr, &receiver, [&](const Notification&) {
        center.removeObservation(self);
        ++calls;
    });

    center.post(u"A"_s, nullptr);
    center.post(u"A"_s, nullptr);

    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace orrisweave
