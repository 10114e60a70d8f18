#include "core/library/installation_library.h"
#include "core/library/installed_channel_building.h"
#include "core/model/decoding/content_page_resources.h"
#include "core/model/task_cancelled_error.h"
#include "core/model/url_policy.h"
#include "core/network/installation_error.h"
#include "core/network/refresh_policy.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace orrisweave {

namespace {

constexpr qint64 statusOK = 200;

const ChannelMembership* recordWithID(const std::vector<ChannelMembership>& records,
                                      const QUuid& id) {
    const auto found =
        std::find_if(records.begin(), records.end(),
                     [&](const ChannelMembership& record) { return record.id == id; });
    return found == records.end() ? nullptr : &*found;
}

std::optional<QUuid> discardGeneration(const ChannelInstallationLibrary::GenerationMap& map,
                                       const QUuid& id) {
    const auto found = map.find(id);
    return found == map.end() ? std::nullopt : std::optional(found->second);
}

// The response's status and body as an installation accepts them: a 200 that may be stored and
// holds a valid manifest whose Content Pages resolve against the final address.
ChannelSnapshotPtr acceptedManifest(const ChannelHTTPResponse& response,
                                    const ChannelManifestDecoder& decoder) {
    // The request was unconditional, so a 304 is no answer either.
    if (response.statusCode != statusOK) {
        throw ChannelInstallationError::httpStatus(response.statusCode);
    }
    if (response.refreshGuidance.prohibitsStorage()) {
        throw ChannelInstallationError::storageProhibited();
    }
    auto snapshot = std::make_shared<const ChannelSnapshot>(
        decoder.decode(response.data, response.contentType.value_or(QString())));
    ChannelArticleEndpoints::validateContentPages(*snapshot, response.finalURL);
    return snapshot;
}

// The first schedule of a new Channel from its response: the next attempt once the response is
// no longer fresh and the server's Retry-After has passed, that wait also held as the host's.
// Without either wait there is none, and the scheduler plans a first attempt of its own.
std::optional<ChannelRefreshScheduleState> initialSchedule(const ChannelRefreshGuidance& guidance,
                                                           Instant now) {
    // A Retry-After of centuries must not silence the Channel's host for good.
    const double retryAfter =
        cappedRetryAfterWait(ChannelRefreshGuidance::retryAfterDelay(guidance.retryAfter, now));
    const double delay = std::max(retryAfter, guidance.remainingFreshness(now));
    if (!(delay > 0)) {
        return std::nullopt;
    }
    ChannelRefreshScheduleState schedule{now.addingSeconds(delay), 0, std::nullopt};
    if (retryAfter > 0) {
        schedule.hostRetryAt = now.addingSeconds(retryAfter);
    }
    return schedule;
}

} // namespace

struct ChannelInstallationLibrary::InstallationStart {
    ChannelURL url;
    std::optional<ChannelMembership> membership;
    QUuid contentGeneration;
    std::vector<ChannelMembership> records;
    GenerationMap discardGenerations;
    // The Channel the address is known to belong to: the given membership's, else that of the
    // first followed record with this address.
    std::optional<QUuid> expectedChannelID;

    static InstallationStart capture(const ChannelInstallationLibrary& library, ChannelURL url,
                                     std::optional<ChannelMembership> membership) {
        InstallationStart start{std::move(url),
                                std::move(membership),
                                library.contentGeneration_,
                                library.membershipRecords(),
                                library.contentDiscardGenerations_,
                                std::nullopt};
        if (start.membership) {
            start.expectedChannelID = start.membership->id;
            return start;
        }
        for (const ChannelMembership& followed : library.memberships()) {
            if (followed.installURL == start.url) {
                start.expectedChannelID = followed.id;
                break;
            }
        }
        return start;
    }
};

QCoro::Task<ChannelInstallationResult>
ChannelInstallationLibrary::installChannel(ChannelURL url, TaskCancellationHandle cancellation) {
    return performInstallation(std::move(url), std::nullopt, std::move(cancellation));
}

QCoro::Task<ChannelInstallationResult>
ChannelInstallationLibrary::installMembershipContent(QUuid channelID,
                                                     TaskCancellationHandle cancellation) {
    const ChannelMembership* record =
        file_.membership ? file_.membership->record(channelID) : nullptr;
    if (record == nullptr || record->isRemoved) {
        throw ChannelInstallationError::notInstalled(channelID);
    }
    ChannelURL url = record->installURL;
    std::optional<ChannelMembership> membership = *record;
    co_return co_await performInstallation(std::move(url), std::move(membership),
                                           std::move(cancellation));
}

QCoro::Task<ChannelInstallationResult>
ChannelInstallationLibrary::performInstallation(ChannelURL url,
                                                std::optional<ChannelMembership> membership,
                                                TaskCancellationHandle cancellation) {
    ChannelURLPolicy::validate(url);
    ChannelHTTPRequest request(url);
    const InstallationStart start =
        InstallationStart::capture(*this, std::move(url), std::move(membership));
    const std::weak_ptr<ChannelInstallationLibrary> alive = lifetime_;
    const std::shared_ptr<ChannelHTTPClient> client = client_;

    std::optional<ChannelHTTPResponse> response;
    try {
        response = co_await client->fetch(std::move(request), cancellation);
    } catch (...) {
        // A transfer ended by our cancellation is reported as the cancellation it is.
        throwIfCancelled(cancellation);
        throw;
    }
    throwIfCancelled(cancellation);
    const std::shared_ptr<ChannelInstallationLibrary> library = alive.lock();
    if (!library) {
        throw TaskCancelledError();
    }
    co_return library->completeInstallation(start, *response);
}

ChannelInstallationResult
ChannelInstallationLibrary::completeInstallation(const InstallationStart& start,
                                                 const ChannelHTTPResponse& response) {
    if (contentGeneration_ != start.contentGeneration) {
        throw TaskCancelledError();
    }
    ChannelURLPolicy::validate(response.finalURL);
    if (start.membership) {
        // Recorded before the status is judged, so that the scheduler also learns what a failed
        // attempt was told (a 503 with Retry-After, say).
        const ChannelMembership* current =
            file_.membership ? file_.membership->record(start.membership->id) : nullptr;
        if (current != nullptr && *current == *start.membership) {
            responseGuidance_.insert_or_assign(start.membership->id, response.refreshGuidance);
        }
    }
    ChannelSnapshotPtr snapshot = acceptedManifest(response, decoder_);
    const QUuid id = snapshot->channel.id;

    if (discardGeneration(start.discardGenerations, id) !=
        discardGeneration(contentDiscardGenerations_, id)) {
        throw TaskCancelledError();
    }

    std::optional<QUuid> installedMatch;
    for (const InstalledChannel& channel : file_.channels) {
        if (channel.installURL == start.url || channel.installURL == response.finalURL) {
            installedMatch = channel.id;
            break;
        }
    }
    for (const std::optional<QUuid>& known : {start.expectedChannelID, installedMatch}) {
        if (known && *known != id) {
            throw ChannelInstallationError::identityChanged(*known, id);
        }
    }

    const ChannelMembership* current = file_.membership ? file_.membership->record(id) : nullptr;
    if (start.membership) {
        if (current == nullptr || *current != *start.membership) {
            throw ChannelInstallationError::notInstalled(id);
        }
    } else {
        const ChannelMembership* before = recordWithID(start.records, id);
        const bool unchanged = current == nullptr || (before != nullptr && *current == *before);
        // A followed record that arrived from sync meanwhile is what this installation adds.
        const bool arrived = current != nullptr && !current->isRemoved && before == nullptr;
        if (!unchanged && !arrived) {
            throw ChannelInstallationError::notInstalled(id);
        }
    }
    return commitInstallation(start, response, std::move(snapshot));
}

ChannelInstallationResult
ChannelInstallationLibrary::commitInstallation(const InstallationStart& start,
                                               const ChannelHTTPResponse& response,
                                               ChannelSnapshotPtr snapshot) {
    const QUuid id = snapshot->channel.id;
    InstallationFile changed = file_;
    std::erase_if(changed.pendingLegacyChannels,
                  [&](const LegacyChannel& legacy) { return legacy.url == start.url; });

    if (file_.channel(id) != nullptr) {
        if (changed.pendingLegacyChannels.size() < file_.pendingLegacyChannels.size()) {
            persistFile(std::move(changed));
        }
        return {id, false};
    }

    ChannelCache cache{response.data, response.contentType.value_or(QString()),
                       snapshot->publication.id, response.entityTag, response.finalURL};
    changed.channels.push_back(newlyInstalledChannel(
        *snapshot, start.url, std::move(cache), initialSchedule(response.refreshGuidance, now_())));
    if (changed.pendingContentSchedules) {
        // The retry schedule of the content-less membership is not carried over.
        changed.pendingContentSchedules->erase(id);
    }
    if (!start.membership && !isFollowed(id)) {
        recordMembershipChange(changed, id, start.url, snapshot->channel.name, false, false);
    }
    sortChannelsByMembershipOrder(changed);
    persistFile(std::move(changed));

    snapshots_.insert_or_assign(id, snapshot);
    displayedSnapshots_.insert_or_assign(id, std::move(snapshot));
    displayedManifestURLs_.insert_or_assign(id, response.finalURL);
    // Any refresh of the Channel still running is superseded by this content.
    refreshGenerations_.insert_or_assign(id, QUuid::createUuid());
    responseGuidance_.insert_or_assign(id, response.refreshGuidance);
    if (!start.membership && membershipDidChange_) {
        membershipDidChange_();
    }
    return {id, true};
}

} // namespace orrisweave
