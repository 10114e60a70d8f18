/*
 * Stands in for the stored library in tests of background refresh, with addresses, schedules and
 * guidance held in separate maps keyed by Channel ID. A test prepares the state through the plain
 * setters, passes the object on as a ChannelRefreshLibrary, and afterwards reads the schedules or
 * the recorded store calls. Since the maps are independent, a Channel can be followed without an
 * address, schedule or guidance. There is no locking, so calls must not overlap across threads.
 */
#pragma once

#include "core/network/channel_refresh_library.h"
#include "core/network/installation_error.h"

#include <QString>
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orrisweave::test_support {

// The library as background refresh sees it, kept in memory: followed Channels in order, their
// addresses, stored schedules (with the library's checks, all or nothing) and response guidance.
class InMemoryRefreshLibrary final : public ChannelRefreshLibrary {
public:
    // installURL must be a valid address, because the parse result is dereferenced unchecked.
    // Channels are reported in the order of these calls.
    void follow(const QUuid& channelID, const QString& installURL) {
        ChannelMembership membership{
            channelID, *ChannelURL::parse(installURL), QStringLiteral("Channel"), false, 1,
            channelID};
        // Has to come before the next line, which moves the membership and its address away.
        installURLs_.insert_or_assign(channelID, membership.installURL);
        memberships_.push_back(std::move(membership));
    }
    // Removes the membership, address and schedule, but leaves response guidance and recorded
    // store calls. A later store that names this Channel fails with notInstalled.
    void unfollow(const QUuid& channelID) {
        std::erase_if(memberships_, [&id = channelID](const auto& m) { return m.id == id; });
        installURLs_.erase(channelID);
        schedules_.erase(channelID);
    }
    // The Channel stays followed but its address is not known.
    void forgetAddress(const QUuid& channelID) { installURLs_.erase(channelID); }

    // Writes directly, without the checks of updateRefreshSchedules and without a recorded store
    // call, so a test can start from a state that a store would refuse.
    void setStoredSchedule(const QUuid& channelID, ChannelRefreshScheduleState state) {
        schedules_.insert_or_assign(channelID, state);
    }
    void setResponseGuidance(const QUuid& channelID, ChannelRefreshGuidance guidance) {
        guidance_.insert_or_assign(channelID, std::move(guidance));
    }
    // Every later store fails with `error` (none: stores succeed again).
    void failStores(std::optional<ChannelInstallationError> error) {
        storeFailure_ = std::move(error);
    }

    // Every store that was asked for, successful or not.
    const std::vector<ChannelRefreshScheduleMap>& storeCalls() const { return storeCalls_; }

    std::vector<ChannelMembership> memberships() const override { return memberships_; }

    std::optional<ChannelRefreshScheduleState>
    refreshSchedule(const QUuid& channelID) const override {
        const auto found = schedules_.find(channelID);
        return found == schedules_.end() ? std::nullopt : std::optional(found->second);
    }

    std::optional<ChannelURL> installURL(const QUuid& channelID) const override {
        const auto found = installURLs_.find(channelID);
        return found == installURLs_.end() ? std::nullopt : std::optional(found->second);
    }

    void updateRefreshSchedules(const ChannelRefreshScheduleMap& schedules) override {
        // Recorded before anything can throw, so refused stores are counted as well.
        storeCalls_.push_back(schedules);
        if (storeFailure_) {
            throw *storeFailure_;
        }
        for (const auto& [channelID, state] : schedules) {
            // Allows 0 to 20 failures inclusive, so 20 is stored and 21 is refused. Both times
            // must be finite, but hostRetryAt may be absent.
            if (state.failureCount < 0 || state.failureCount > 20 ||
                !state.nextAttemptAt.isFinite() ||
                (state.hostRetryAt && !state.hostRetryAt->isFinite())) {
                throw ChannelInstallationError::invalidStorage(
                    QStringLiteral("invalid refresh schedule"));
            }
            if (std::none_of(memberships_.begin(), memberships_.end(),
                             [&id = channelID](const auto& m) { return m.id == id; })) {
                throw ChannelInstallationError::notInstalled(channelID);
            }
        }
        // Runs only after every entry has passed. Storing inside the first loop would keep the
        // earlier entries when a later one throws. Channels that the map does not mention keep
        // their schedules.
        for (const auto& [channelID, state] : schedules) {
            schedules_.insert_or_assign(channelID, state);
        }
    }

    std::optional<ChannelRefreshGuidance> responseGuidance(const QUuid& channelID) const override {
        const auto found = guidance_.find(channelID);
        return found == guidance_.end() ? std::nullopt : std::optional(found->second);
    }

private:
    std::vector<ChannelMembership> memberships_;
    std::unordered_map<QUuid, ChannelURL, UUIDHash> installURLs_;
    ChannelRefreshScheduleMap schedules_;
    std::unordered_map<QUuid, ChannelRefreshGuidance, UUIDHash> guidance_;
    // Stays in force for each store until failStores is called with an empty value.
    std::optional<ChannelInstallationError> storeFailure_;
    std::vector<ChannelRefreshScheduleMap> storeCalls_;
};

} // namespace orrisweave::test_support
