#pragma once

#include <QString>
#include <optional>

namespace orrisweave {

// What membership sync tells the Channel manager: that the memberships changed, and the sync
// error to show (or that none is to be shown any more).
class MembershipSyncManaging {
public:
    virtual ~MembershipSyncManaging() = default;

    // Records from the cloud were merged (false), or the signed-in account was taken over (true
    // when the library switched to another account's Channels).
    virtual void membershipDidChange(bool accountSwitched) = 0;
    // Shows `message` as the sync error, or clears the shown one when given none.
    virtual void membershipSyncDidFail(std::optional<QString> message) = 0;

protected:
    MembershipSyncManaging() = default;
    MembershipSyncManaging(const MembershipSyncManaging&) = default;
    MembershipSyncManaging& operator=(const MembershipSyncManaging&) = default;
};

} // namespace orrisweave
