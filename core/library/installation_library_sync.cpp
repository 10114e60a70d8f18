#include "core/library/installation_library.h"
#include "core/library/installed_channel_building.h"

#include <QCoro/QCoroTask>
#include <algorithm>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace orrisweave {

namespace {

// Received records in the order they are merged: by id text, so that new Channels join the
// sidebar in the same order however the cloud delivered them, and the records of one Channel
// from the weakest to the strongest, so that the batch ends the same whatever their order.
std::vector<const ChannelMembership*> mergeOrder(const std::vector<ChannelMembership>& records) {
    std::vector<std::pair<QString, const ChannelMembership*>> keyed;
    keyed.reserve(records.size());
    for (const ChannelMembership& record : records) {
        keyed.emplace_back(upperCaseUUIDText(record.id), &record);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        return b.second->supersedes(*a.second);
    });
    std::vector<const ChannelMembership*> ordered;
    ordered.reserve(keyed.size());
    for (const auto& entry : keyed) {
        ordered.push_back(entry.second);
    }
    return ordered;
}

// Merges received records into a state, each by the merge rule, with keyed lookups so that a
// batch of any size merges in linear time: a replaced record and a sidebar entry that leaves are
// only marked while merging, and dropped together by finish(). The Channels whose content leaves
// with a received removal are collected in dropped().
class MembershipMerge {
public:
    explicit MembershipMerge(ChannelMembershipState& state)
        : state_(state), replaced_(state.records.size(), false) {
        for (std::size_t index = 0; index < state.records.size(); ++index) {
            records_.try_emplace(state.records[index].id, index);
        }
        for (std::size_t index = 0; index < state.order.size(); ++index) {
            order_.try_emplace(state.order[index], index);
        }
    }

    // The winner of the merge order stays. A local record that beats the received one is to be
    // sent again.
    void merge(const ChannelMembership& received) {
        const auto stored = records_.find(received.id);
        if (stored != records_.end()) {
            const ChannelMembership& record = state_.records[stored->second];
            if (!(record == received) && record.supersedes(received)) {
                state_.pending.insert(received.id);
                return;
            }
            replaced_[stored->second] = true;
        }
        records_.insert_or_assign(received.id, state_.records.size());
        state_.records.push_back(received);
        replaced_.push_back(false);
        state_.pending.erase(received.id);
        if (received.isRemoved) {
            dropChannel(received.id);
        } else if (!order_.contains(received.id)) {
            order_.emplace(received.id, state_.order.size());
            state_.order.push_back(received.id);
        }
    }

    void finish() {
        std::vector<ChannelMembership> records;
        records.reserve(state_.records.size());
        for (std::size_t index = 0; index < state_.records.size(); ++index) {
            if (!replaced_[index]) {
                records.push_back(std::move(state_.records[index]));
            }
        }
        state_.records = std::move(records);
        std::vector<QUuid> order;
        order.reserve(order_.size());
        for (std::size_t index = 0; index < state_.order.size(); ++index) {
            const auto kept = order_.find(state_.order[index]);
            if (kept != order_.end() && kept->second == index) {
                order.push_back(state_.order[index]);
            }
        }
        state_.order = std::move(order);
    }

    const std::unordered_set<QUuid, UUIDHash>& dropped() const { return dropped_; }

private:
    // A received removal: the Channel leaves the sidebar, and its content, locations and
    // schedules leave this computer.
    void dropChannel(const QUuid& channelID) {
        order_.erase(channelID);
        dropped_.insert(channelID);
    }

    ChannelMembershipState& state_;
    // The index of each id's current record (a loaded state holds one per id), and which
    // records a received one replaced.
    std::unordered_map<QUuid, std::size_t, UUIDHash> records_;
    std::vector<bool> replaced_;
    // The index in the sidebar order of each id that stays there.
    std::unordered_map<QUuid, std::size_t, UUIDHash> order_;
    // Channels whose installed record leaves the file.
    std::unordered_set<QUuid, UUIDHash> dropped_;
};

template <typename Map> void keepOnly(Map& map, const std::unordered_set<QUuid, UUIDHash>& ids) {
    std::erase_if(map, [&](const auto& entry) { return !ids.contains(entry.first); });
}

} // namespace

ChannelInstallationLibrary::CommitPlan ChannelInstallationLibrary::unchangedFile() {
    return {[](InstallationFile&) {}, [](ChannelInstallationLibrary&) {}};
}

QCoro::Task<void> ChannelInstallationLibrary::saveFile() {
    return commitWhenFree(lifetime_, [](ChannelInstallationLibrary& library) {
        // A start writes nothing when the file already holds what memory holds.
        const bool stored = !library.needsStarterChannels_ && !library.repairsUnwritten_ &&
                            !library.writer_->hasUnwrittenChanges();
        return stored ? std::nullopt : std::optional(unchangedFile());
    });
}

QCoro::Task<void>
ChannelInstallationLibrary::updateMembershipSyncMetadata(ChannelMembershipSyncMetadata metadata) {
    return commitWhenFree(lifetime_, [metadata = std::move(metadata)](ChannelInstallationLibrary&) {
        return std::optional(CommitPlan{[metadata](InstallationFile& file) {
                                            if (file.membership) {
                                                file.membership->metadata = metadata;
                                            }
                                        },
                                        [](ChannelInstallationLibrary&) {}});
    });
}

QCoro::Task<void>
ChannelInstallationLibrary::applyRemoteMemberships(std::vector<ChannelMembership> records,
                                                   std::map<QUuid, QByteArray> systemFields) {
    // An invalid record is refused on its own, so that it cannot keep the others out for good.
    const auto firstRefusal = std::make_shared<std::exception_ptr>();
    // The merge is made once, so that applying it again to reading state changed meanwhile gives
    // the same.
    CommitPreparation merging = [records = std::move(records),
                                 systemFields = std::move(systemFields),
                                 firstRefusal](ChannelInstallationLibrary& library) {
        ChannelMembershipState state = library.file_.membership.value_or(ChannelMembershipState{});
        MembershipMerge merge(state);
        for (const ChannelMembership* received : mergeOrder(records)) {
            try {
                received->validate();
            } catch (...) {
                *firstRefusal = *firstRefusal ? *firstRefusal : std::current_exception();
                continue;
            }
            merge.merge(*received);
            if (const auto fields = systemFields.find(received->id); fields != systemFields.end()) {
                state.metadata.systemFields.insert_or_assign(received->id, fields->second);
            }
        }
        merge.finish();
        std::unordered_set<QUuid, UUIDHash> dropped = merge.dropped();
        FileChange change = [state = std::move(state),
                             dropped = std::move(dropped)](InstallationFile& file) {
            file.membership = state;
            file.starterSetupCompleted = true;
            for (const QUuid& channelID : dropped) {
                dropContent(file, channelID);
            }
        };
        return std::optional(CommitPlan{std::move(change), &forgetUnfollowedContent});
    };
    QCoro::Task<void> commit = commitWhenFree(lifetime_, std::move(merging));
    co_await std::move(commit);
    if (*firstRefusal) {
        std::rethrow_exception(*firstRefusal);
    }
}

void ChannelInstallationLibrary::forgetUnfollowedContent(ChannelInstallationLibrary& library) {
    std::unordered_set<QUuid, UUIDHash> followed;
    for (const ChannelMembership& record : library.memberships()) {
        followed.insert(record.id);
    }
    keepOnly(library.snapshots_, followed);
    keepOnly(library.displayedSnapshots_, followed);
    keepOnly(library.displayedManifestURLs_, followed);
    keepOnly(library.refreshGenerations_, followed);
    keepOnly(library.responseGuidance_, followed);
}

QCoro::Task<void> ChannelInstallationLibrary::resendAllMemberships() {
    return commitWhenFree(lifetime_, [](ChannelInstallationLibrary& library) {
        std::optional<CommitPlan> plan;
        if (library.file_.membership) {
            plan = CommitPlan{[](InstallationFile& file) {
                                  file.membership->metadata.systemFields.clear();
                                  for (const ChannelMembership& record : file.membership->records) {
                                      file.membership->pending.insert(record.id);
                                  }
                              },
                              [](ChannelInstallationLibrary&) {}};
        }
        return plan;
    });
}

QCoro::Task<void> ChannelInstallationLibrary::confirmSentMembership(ChannelMembership record,
                                                                    QByteArray systemFields) {
    FileChange confirming = [record = std::move(record),
                             systemFields = std::move(systemFields)](InstallationFile& file) {
        if (!file.membership) {
            return;
        }
        file.membership->metadata.systemFields.insert_or_assign(record.id, systemFields);
        const ChannelMembership* current = file.membership->record(record.id);
        if (current != nullptr && *current == record) {
            file.membership->pending.erase(record.id);
        }
    };
    return commitWhenFree(
        lifetime_, [confirming = std::move(confirming)](ChannelInstallationLibrary&) {
            return std::optional(CommitPlan{confirming, [](ChannelInstallationLibrary&) {}});
        });
}

QCoro::Task<bool> ChannelInstallationLibrary::switchAccountArchive(QString accountID) {
    const std::weak_ptr<ChannelInstallationLibrary> alive = lifetime_;
    // Whether the Channel set is exchanged, once the plan is made.
    const auto switched = std::make_shared<bool>(false);
    CommitPreparation switching = [accountID = std::move(accountID),
                                   switched](ChannelInstallationLibrary& library) {
        return library.accountSwitch(accountID, *switched);
    };
    QCoro::Task<void> commit = commitWhenFree(alive, std::move(switching));
    co_await std::move(commit);
    co_return *switched;
}

std::optional<ChannelInstallationLibrary::CommitPlan>
ChannelInstallationLibrary::accountSwitch(const QString& accountID, bool& switched) const {
    if (!file_.membership) {
        return unchangedFile();
    }
    const std::optional<QString> previousAccount = file_.membership->metadata.accountID;
    if (!previousAccount) {
        return CommitPlan{[accountID](InstallationFile& file) {
                              file.membership->metadata.accountID = accountID;
                              file.membership->metadata.engineState.reset();
                          },
                          [](ChannelInstallationLibrary&) {}};
    }
    if (*previousAccount == accountID) {
        return std::nullopt;
    }

    InstallationFile leaving = file_;
    ChannelAccountArchives archives = leaving.accountArchives.value_or(ChannelAccountArchives{});
    leaving.accountArchives.reset();
    archives.insert_or_assign(*previousAccount, leaving.encodedData());

    InstallationFile next;
    if (const auto archived = archives.find(accountID); archived != archives.end()) {
        checkArchivedFile(archived->second, client_);
        next = InstallationFile::decodedData(archived->second);
        archives.erase(archived);
    } else {
        next.starterSetupCompleted = true;
        next.membership = ChannelMembershipState{};
    }
    next.accountArchives = std::move(archives);
    // The new account's Channels are checked and their reading state rebuilt before anything is
    // written, so that a failure leaves file and memory with the previous account.
    auto content = std::make_shared<ContentState>(loadedContent(next, decoder_));
    next.membership->metadata.accountID = accountID;
    next.membership->metadata.engineState.reset();
    switched = true;
    // The whole file is exchanged, also over reading state changed while it is written.
    return CommitPlan{[next = std::move(next)](InstallationFile& file) { file = next; },
                      [content](ChannelInstallationLibrary& library) {
                          // What loading repaired is in the file just written.
                          content->repaired = false;
                          library.adoptContent(library.file_, std::move(*content));
                      }};
}

} // namespace orrisweave
