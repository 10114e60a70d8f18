#include "app/shell/reader_instance_channel.h"
#include "tests/support/private_dbus_session.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::PrivateDBusSession;

TEST(ReaderInstanceChannelTest, ASecondStartHandsItsLinksToTheFirstInOrder) {
    PrivateDBusSession session;
    ReaderInstanceChannel first(session.connect(u"first"_s));
    ReaderInstanceChannel second(session.connect(u"second"_s));
    ASSERT_EQ(first.claim(), ReaderInstanceChannel::Role::primary);
    ASSERT_EQ(second.claim(), ReaderInstanceChannel::Role::secondary);

    QSignalSpy received(&first, &ReaderInstanceChannel::linksReceived);
    const QStringList links = {u"orrisweave://channel?url=https%3A%2F%2Fa.example%2F"_s,
                               u"orrisweave://"_s};
    // A later start blocks on its call; the first answers from this thread's event loop.
    std::atomic<bool> handed = false;
    std::thread later([&] { handed = second.handOver(links); });
    const bool arrived =
        test_support::spinEventLoopUntil([&] { return received.count() == 1 && handed; });
    later.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(received.at(0).at(0).toStringList(), links);
    EXPECT_TRUE(handed);
}

TEST(ReaderInstanceChannelTest, LinksFromAnotherUserAreRefused) {
    PrivateDBusSession session;
    ReaderInstanceChannel channel(session.connect(u"only"_s));
    QSignalSpy received(&channel, &ReaderInstanceChannel::linksReceived);
    EXPECT_FALSE(channel.acceptLinks({u"orrisweave://"_s}, static_cast<uint>(getuid()) + 1));
    EXPECT_TRUE(channel.acceptLinks({u"orrisweave://"_s}, static_cast<uint>(getuid())));
    EXPECT_EQ(received.count(), 1);
}

TEST(ReaderInstanceChannelTest, WithoutABusTheReaderRunsAlone) {
    ReaderInstanceChannel channel(QDBusConnection::connectToBus(
        u"unix:path=/nonexistent/orrisweave-test-bus"_s, u"nowhere"_s));
    EXPECT_EQ(channel.claim(), ReaderInstanceChannel::Role::alone);
    EXPECT_FALSE(channel.handOver({}));
}

} // namespace
} // namespace orrisweave
