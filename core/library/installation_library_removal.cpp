/*
 * Takes a Channel, or only its content, out of the library. Both operations hand commitWhenFree a
 * preparation that yields a plan of two steps, one changing the InstallationFile and one changing
 * the library's memory. A removal also records a membership marker and calls membershipDidChange_
 * after the commit, while a discard does neither. Both clear the per-Channel maps in memory
 * through forgetContentState.
 */
#include "core/library/installation_library.h"
#include "core/library/installed_channel_building.h"
#include "core/network/installation_error.h"

#include <QCoro/QCoroTask>
#include <utility>

namespace orrisweave {

QCoro::Task<void> ChannelInstallationLibrary::removeChannel(QUuid channelID) {
    const std::weak_ptr<ChannelInstallationLibrary> alive = lifetime_;
    QCoro::Task<void> commit =
        commitWhenFree(alive, [channelID](ChannelInstallationLibrary& library) {
            const ChannelMembership* record =
                library.file_.membership ? library.file_.membership->record(channelID) : nullptr;
            // A record alone is not enough: records marked as removed can stay in the membership
            // list, so the Channel must also still be followed.
            if (record == nullptr || !library.isFollowed(channelID)) {
                throw ChannelInstallationError::notInstalled(channelID);
            }
            // The marker is made once (it has a new mutation id), so that applying the change
            // again to reading state changed meanwhile gives the same.
            InstallationFile probe;
            probe.membership = library.file_.membership;
            // The address and name can be read while probe changes, because record points into the
            // library's own membership and not into the copy.
            recordMembershipChange(probe, channelID, record->installURL, record->displayName, true,
                                   false);
            return std::optional(CommitPlan{
                [channelID, membership = std::move(probe.membership)](InstallationFile& file) {
                    file.membership = membership;
                    dropContent(file, channelID);
                },
                [channelID](ChannelInstallationLibrary& adopting) {
                    adopting.forgetContentState(channelID);
                }});
        });
    co_await std::move(commit);
    // The library may have gone while this coroutine was suspended, so it is reached through the
    // locked weak pointer and not through this. A failed commit throws at the co_await, and then
    // no notice is sent.
    const std::shared_ptr<ChannelInstallationLibrary> library = alive.lock();
    if (library && library->membershipDidChange_) {
        library->membershipDidChange_();
    }
}

QCoro::Task<void> ChannelInstallationLibrary::discardContent(QUuid channelID) {
    return commitWhenFree(
        lifetime_, [channelID](ChannelInstallationLibrary& library) -> std::optional<CommitPlan> {
            MemoryChange forget = [channelID](ChannelInstallationLibrary& adopting) {
                // Also for a Channel without content: an installation fetching it must not
                // store it.
                adopting.contentDiscardGenerations_.insert_or_assign(channelID,
                                                                     QUuid::createUuid());
                adopting.forgetContentState(channelID);
            };
            // Without content there is nothing to drop from the file, so the memory change runs at
            // once and no plan is returned. Otherwise the same change travels in the plan.
            if (library.file_.channel(channelID) == nullptr) {
                forget(library);
                return std::nullopt;
            }
            return CommitPlan{[channelID](InstallationFile& file) { dropContent(file, channelID); },
                              std::move(forget)};
        });
}

void ChannelInstallationLibrary::forgetContentState(const QUuid& channelID) {
    snapshots_.erase(channelID);
    displayedSnapshots_.erase(channelID);
    uncheckedChannels_.erase(channelID);
    displayedManifestURLs_.erase(channelID);
    refreshGenerations_.erase(channelID);
    responseGuidance_.erase(channelID);
}

} // namespace orrisweave
