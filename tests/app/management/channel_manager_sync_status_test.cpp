/*
 * Takes the manager's membership sync error through failure, repeat, clearing and dismissal, and
 * checks the recorder's tally along the way, which adds up over the whole test because nothing
 * resets it.
 */
#include "app/management/channel_manager.h"
#include "tests/app/management/channel_manager_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

using ChannelManagerSyncStatus = ManagerTest;

TEST_F(ChannelManagerSyncStatus, ASyncFailureIsShownUntilClearedAndAnnouncedOnlyWhenItChanges) {
    manager->membershipSyncDidFail(u"The server is unreachable."_s);
    manager->membershipSyncDidFail(u"The server is unreachable."_s);
    EXPECT_EQ(manager->membershipSyncError(), std::optional(u"The server is unreachable."_s));
    EXPECT_EQ(recorder->shortNames(), QStringList{u"refreshStateDidChange"_s});

    manager->membershipSyncDidFail(std::nullopt);
    EXPECT_FALSE(manager->membershipSyncError());
    EXPECT_EQ(recorder->count(u"refreshStateDidChange"), 2);

    // The tally goes from 2 to 4: one announcement for the new failure and one for the dismissal,
    // which clears the error as nullopt does.
    manager->membershipSyncDidFail(u"Signed out."_s);
    manager->dismissMembershipSyncError();
    EXPECT_FALSE(manager->membershipSyncError());
    EXPECT_EQ(recorder->count(u"refreshStateDidChange"), 4);
}

} // namespace
} // namespace orrisweave
