#include "core/library/installation_library.h"
#include "core/library/installed_channel_building.h"
#include "core/model/decoding/content_page_resources.h"
#include "core/model/task_cancelled_error.h"
#include "core/model/url_policy.h"
#include "core/network/installation_error.h"
#include "core/network/refresh_policy.h"
#include "core/network/worker_thread_run.h"

#include <QCoro/QCoroFuture>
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

// Refuses a response an installation cannot take: anything but a 200 that may be stored.
void checkAcceptedStatus(const ChannelHTTPResponse& response) {
    // The request was unconditional, so a 304 is no answer either.
    if (response.statusCode != statusOK) {
        throw ChannelInstallationError::httpStatus(response.statusCode);
    }
    if (response.refreshGuidance.prohibitsStorage()) {
        throw ChannelInstallationError::storageProhibited();
    }
}

// The first schedule of a new Channel from its response: the next attempt once the response is
// no longer fresh and the server's Retry-After has passed, that wait also held as the host's.
// Without either wait there is none, and the scheduler plans a first attempt of its own.
std::optional<ChannelRefreshScheduleState> initialSchedule(const ChannelRefreshGuidance& guidance,
                                                           Instant now) {
    // A Retry-After of centuries must not silence the host for good; a lifetime counts in full.
    const double retryAfter =
        cappedRetryAfterWait(ChannelRefreshGuidance::retryAfterDelay(guidance.retryAfter, now));
    const double delay =
        std::max(retryAfter, cappedFreshnessWait(guidance.remainingFreshness(now)));
    if (!(delay > 0)) {
        return std::nullopt;
    }
    ChannelRefreshScheduleState schedule;
    schedule.planNextAttempt(now, delay);
    if (retryAfter > 0) {
        schedule.holdBackUntil(now.addingSeconds(retryAfter), now);
    }
    return schedule;
}

} // namespace

// What the worker thread makes of an accepted response: the snapshot of a valid manifest whose
// Content Pages resolve against the final address, and the Channel as an installation writes it.
// An error is kept to be thrown on the main thread, in its turn among the checks there.
struct ChannelInstallationLibrary::PreparedInstallation {
    ChannelSnapshotPtr snapshot;
    std::exception_ptr decodingFailure;
    std::optional<InstalledChannel> channel;
    std::exception_ptr buildingFailure;

    // Runs on a worker thread and touches only its arguments.
    static PreparedInstallation prepare(const ChannelHTTPResponse& response,
                                        const ChannelManifestDecoder& decoder,
                                        const ChannelURL& installURL,
                                        std::optional<ChannelRefreshScheduleState> schedule) {
        PreparedInstallation prepared;
        try {
            prepared.snapshot = std::make_shared<const ChannelSnapshot>(
                decoder.decode(response.data, response.contentType.value_or(QString())));
            ChannelArticleEndpoints::validateContentPages(*prepared.snapshot, response.finalURL);
        } catch (...) {
            prepared.snapshot.reset();
            prepared.decodingFailure = std::current_exception();
            return prepared;
        }
        try {
            ChannelCache cache{response.data, response.contentType.value_or(QString()),
                               prepared.snapshot->publication.id, response.entityTag,
                               response.finalURL};
            prepared.channel = newlyInstalledChannel(*prepared.snapshot, installURL,
                                                     std::move(cache), std::move(schedule));
        } catch (...) {
            prepared.buildingFailure = std::current_exception();
        }
        return prepared;
    }
};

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
    // Judged on the state a commit in flight leaves.
    QCoro::Task<std::shared_ptr<ChannelInstallationLibrary>> waiting =
        whenNoCommitInFlight(lifetime_, cancellation);
    std::shared_ptr<ChannelInstallationLibrary> library;
    library = co_await std::move(waiting);
    const ChannelMembership* record =
        library->file_.membership ? library->file_.membership->record(channelID) : nullptr;
    if (record == nullptr || record->isRemoved) {
        throw ChannelInstallationError::notInstalled(channelID);
    }
    ChannelURL url = record->installURL;
    std::optional<ChannelMembership> membership = *record;
    QCoro::Task<ChannelInstallationResult> installation = library->performInstallation(
        std::move(url), std::move(membership), std::move(cancellation));
    library.reset();
    co_return co_await std::move(installation);
}

QCoro::Task<ChannelInstallationResult>
ChannelInstallationLibrary::performInstallation(ChannelURL url,
                                                std::optional<ChannelMembership> membership,
                                                TaskCancellationHandle cancellation) {
    ChannelURLPolicy::validate(url);
    ChannelHTTPRequest request(url);
    const std::weak_ptr<ChannelInstallationLibrary> alive = lifetime_;
    // Judged on the state a commit in flight leaves: a Channel being removed is installed again.
    QCoro::Task<std::shared_ptr<ChannelInstallationLibrary>> waiting =
        whenNoCommitInFlight(alive, cancellation);
    std::shared_ptr<ChannelInstallationLibrary> library;
    library = co_await std::move(waiting);
    const InstallationStart start =
        InstallationStart::capture(*library, std::move(url), std::move(membership));
    const std::shared_ptr<ChannelHTTPClient> client = library->client_;
    library.reset();

    std::optional<ChannelHTTPResponse> response;
    try {
        response = co_await client->fetch(std::move(request), cancellation);
    } catch (...) {
        // A transfer ended by our cancellation is reported as the cancellation it is.
        throwIfCancelled(cancellation);
        throw;
    }
    library = resumed(alive, cancellation);
    library->acceptResponse(start, *response);

    // The decoding, the checks and the fingerprints of a large manifest take long; the window
    // keeps turning meanwhile.
    std::optional<ChannelRefreshScheduleState> schedule =
        initialSchedule(response->refreshGuidance, library->now_());
    const QFuture<PreparedInstallation> preparing =
        runOnWorkerThread([response = *response, decoder = library->decoder_,
                           installURL = start.url, schedule = std::move(schedule)] {
            return PreparedInstallation::prepare(response, decoder, installURL, schedule);
        });
    library.reset();
    co_await preparing;
    QCoro::Task<std::shared_ptr<ChannelInstallationLibrary>> ready =
        whenReadyForChange(alive, cancellation);
    library = co_await std::move(ready);
    const PreparedInstallation prepared = preparing.result();

    std::optional<ChannelInstallationResult> result;
    const std::shared_ptr<CommitOutcome> outcome =
        library->commitInstallation(start, *response, prepared, result);
    if (outcome) {
        library.reset();
        co_await finishCommit(alive, outcome);
        library = alive.lock();
        if (result->isNewInstallation && !start.membership && library->membershipDidChange_) {
            library->membershipDidChange_();
        }
    }
    co_return *result;
}

void ChannelInstallationLibrary::acceptResponse(const InstallationStart& start,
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
    checkAcceptedStatus(response);
}

std::shared_ptr<ChannelInstallationLibrary::CommitOutcome>
ChannelInstallationLibrary::commitInstallation(const InstallationStart& start,
                                               const ChannelHTTPResponse& response,
                                               const PreparedInstallation& prepared,
                                               std::optional<ChannelInstallationResult>& result) {
    if (contentGeneration_ != start.contentGeneration) {
        throw TaskCancelledError();
    }
    if (prepared.decodingFailure) {
        std::rethrow_exception(prepared.decodingFailure);
    }
    const ChannelSnapshotPtr& snapshot = prepared.snapshot;
    const QUuid id = snapshot->channel.id;
    checkInstallationStillWanted(start, response, id);

    const auto leavesLegacyList = [url = start.url](InstallationFile& file) {
        std::erase_if(file.pendingLegacyChannels,
                      [&](const LegacyChannel& legacy) { return legacy.url == url; });
    };
    if (file_.channel(id) != nullptr) {
        result = ChannelInstallationResult{id, false};
        if (std::ranges::none_of(file_.pendingLegacyChannels, [&](const LegacyChannel& legacy) {
                return legacy.url == start.url;
            })) {
            return nullptr;
        }
        return startCommit(leavesLegacyList, [](ChannelInstallationLibrary&) {});
    }
    if (prepared.buildingFailure) {
        std::rethrow_exception(prepared.buildingFailure);
    }

    // The membership record is computed once, so that applying the change again gives the same.
    std::optional<ChannelMembershipState> membership;
    if (!start.membership && !isFollowed(id)) {
        InstallationFile probe;
        probe.membership = file_.membership;
        recordMembershipChange(probe, id, start.url, snapshot->channel.name, false, false);
        membership = std::move(probe.membership);
    }
    FileChange change = [leavesLegacyList, channel = *prepared.channel,
                         membership = std::move(membership)](InstallationFile& file) {
        leavesLegacyList(file);
        file.channels.push_back(channel);
        if (file.pendingContentSchedules) {
            // The retry schedule of the content-less membership is not carried over.
            file.pendingContentSchedules->erase(channel.id);
        }
        if (membership) {
            file.membership = membership;
        }
        sortChannelsByMembershipOrder(file);
    };
    MemoryChange adopt = [snapshot, finalURL = response.finalURL,
                          guidance =
                              response.refreshGuidance](ChannelInstallationLibrary& library) {
        const QUuid channelID = snapshot->channel.id;
        library.snapshots_.insert_or_assign(channelID, snapshot);
        library.displayedSnapshots_.insert_or_assign(channelID, snapshot);
        library.displayedManifestURLs_.insert_or_assign(channelID, finalURL);
        // Any refresh of the Channel still running is superseded by this content.
        library.refreshGenerations_.insert_or_assign(channelID, QUuid::createUuid());
        library.responseGuidance_.insert_or_assign(channelID, guidance);
    };
    result = ChannelInstallationResult{id, true};
    return startCommit(change, std::move(adopt));
}

void ChannelInstallationLibrary::checkInstallationStillWanted(const InstallationStart& start,
                                                              const ChannelHTTPResponse& response,
                                                              const QUuid& id) const {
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
        const bool followed = current != nullptr && !current->isRemoved;
        // A followed record that arrived from sync meanwhile is what this installation adds.
        const bool arrived = followed && before == nullptr;
        // Another installation of the address (a second Subscribe of a removed Channel, say)
        // followed and installed it meanwhile: what this one asked for is done.
        const bool installedMeanwhile = followed && file_.channel(id) != nullptr;
        if (!unchanged && !arrived && !installedMeanwhile) {
            throw ChannelInstallationError::notInstalled(id);
        }
    }
}

} // namespace orrisweave
