#pragma once

#include "app/management/sync/channel_membership_sync_coordinator.h"
#include "app/management/sync/membership_sync_managing.h"
#include "core/library/installation_library.h"
#include "core/network/channel_membership.h"
#include "tests/app/management/sync_test_fixtures.h"

#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace orrisweave::test_support {

class SilentSyncManager final : public MembershipSyncManaging {
public:
    void membershipDidChange(bool) override {}
    void membershipSyncDidFail(std::optional<QString>) override {}
};

// One computer: a library on its own storage file and a coordinator over a collection, synced
// only when asked.
struct SyncReader {
    SyncReader(const QString& collectionURL, const QString& userName, const QString& password,
               const ChannelTransferConfiguration& configuration);

    void syncNow();
    // Sends what is pending without fetching first.
    void sendOnly();
    // Follows (or renames) a Channel as an installation would, and tells sync about it.
    void follow(const QUuid& id, const QString& name);
    std::optional<ChannelMembership> record(const QUuid& id) const;

    SyncComputer sync;
    QTemporaryDir storage;
    std::shared_ptr<ChannelInstallationLibrary> library;
    std::shared_ptr<SilentSyncManager> manager = std::make_shared<SilentSyncManager>();
    std::shared_ptr<ChannelMembershipSyncCoordinator> coordinator;
};

} // namespace orrisweave::test_support
