/*
 * Records where the reader stands: the active location, the saved location of each view, the
 * sidebar state and what has been viewed. Every change is made on a copy of file_ and handed to
 * adoptReadingState, so a check that throws leaves the current state as it was. Opening a view
 * makes the newest snapshot the displayed one; saving a location, marking content viewed and
 * updating the sidebar are then checked against the displayed snapshot.
 */
#include "core/library/installation_library.h"
#include "core/network/installation_error.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

[[noreturn]] void invalidStorage(const QString& reason) {
    throw ChannelInstallationError::invalidStorage(reason);
}

// The reference points into the `file` passed in, so it is valid only while that copy lives and
// must not be used after the copy is moved away.
InstalledChannel& installedRecord(InstallationFile& file, const QUuid& channelID) {
    InstalledChannel* channel = file.channel(channelID);
    if (channel == nullptr) {
        throw ChannelInstallationError::notInstalled(channelID);
    }
    return *channel;
}

// The Channel's saved view locations, made present (empty) when it had none.
ChannelViewLocations& savedLocations(InstalledChannel& channel) {
    if (!channel.viewLocations) {
        channel.viewLocations.emplace();
    }
    return *channel.viewLocations;
}

// Whether `changed` holds other reading state for the Channel than `current`: the active
// location, or the Channel's sidebar state or saved locations, the only parts the reading
// operations change. Comparing just these spares a comparison of every cached manifest.
bool changesReadingState(const InstallationFile& changed, const InstallationFile& current,
                         const QUuid& channelID) {
    const InstalledChannel* before = current.channel(channelID);
    const InstalledChannel* after = changed.channel(channelID);
    // The null tests must stay ahead of the member comparisons, which dereference both pointers. A
    // record missing on either side counts as a change.
    return changed.activeLocation != current.activeLocation || before == nullptr ||
           after == nullptr || before->sidebar != after->sidebar ||
           before->viewLocations != after->viewLocations;
}

} // namespace

ChannelNavigationLocation ChannelInstallationLibrary::openView(const QUuid& channelID,
                                                               const std::optional<QUuid>& viewID) {
    // Taken from snapshots_, the newest content, and not from the displayed snapshot: opening is
    // the moment at which a waiting download comes into view.
    const ChannelSnapshotPtr snapshot = lookupSnapshot(channelID, snapshots_);
    InstallationFile changed = file_;
    // Rebuilt before any saved location is read, so the lookup below sees the result of the
    // rebuild for this snapshot.
    rebuildReadingState(changed, channelID, *snapshot);
    InstalledChannel& channel = installedRecord(changed, channelID);

    // Stands as the result when no view is asked for; the active location is then the Channel
    // itself.
    ChannelNavigationLocation location = ChannelNavigationLocation::channelLocation(*snapshot);
    if (viewID) {
        const ChannelView* view = snapshot->viewWithID(viewID);
        if (view == nullptr) {
            invalidStorage(u"the selected view no longer exists"_s);
        }
        ChannelViewLocations& saved = savedLocations(channel);
        // Stays empty for a view without a saved location; the repair gets the empty value and
        // still yields a location in the view.
        std::optional<ChannelNavigationLocation> savedLocation;
        if (const auto found = saved.find(view->id); found != saved.end()) {
            savedLocation = found->second;
        }
        location = ChannelNavigationLocation::repaired(*snapshot, *view, savedLocation);
        channel.sidebar.lastUsedViewID = view->id;
        saved.insert_or_assign(view->id, location);
    }
    channel.sidebar.isExpanded = true;
    changed.activeLocation = location;

    if (changesReadingState(changed, file_, channelID)) {
        adoptReadingState(std::move(changed));
    }
    // Done even when the reading state did not change, because the snapshot may be newer than the
    // one displayed so far.
    displayedSnapshots_.insert_or_assign(channelID, snapshot);
    if (const InstalledChannel* stored = file_.channel(channelID)) {
        displayedManifestURLs_.insert_or_assign(channelID, stored->displayedManifestURL());
    } else {
        displayedManifestURLs_.erase(channelID);
    }
    return location;
}

// Accepts a location only if repairing it against the displayed snapshot keeps its collection path
// and does not drop its selection. For example, a path of two collections that the repair cuts to
// one is refused, not silently shortened.
void ChannelInstallationLibrary::saveLocation(const ChannelNavigationLocation& location) {
    const ChannelSnapshotPtr snapshot = displayedSnapshot(location.channelID);
    const ChannelView* view = snapshot->viewWithID(location.viewID);
    if (view == nullptr) {
        invalidStorage(u"the saved view no longer exists"_s);
    }
    ChannelNavigationLocation repaired =
        ChannelNavigationLocation::repaired(*snapshot, *view, location);
    if (repaired.collectionPath != location.collectionPath ||
        (location.selection && !repaired.selection)) {
        invalidStorage(u"the saved location is outside the selected view"_s);
    }

    InstallationFile changed = file_;
    InstalledChannel& channel = installedRecord(changed, location.channelID);
    // A save for a view the reader has already left updates only that view's saved location and
    // does not pull the active location back.
    if (changed.activeLocation && changed.activeLocation->channelID == location.channelID &&
        changed.activeLocation->viewID == location.viewID) {
        // Copied here, since `repaired` is moved into the saved locations just below.
        changed.activeLocation = repaired;
    }
    savedLocations(channel).insert_or_assign(view->id, std::move(repaired));
    // Every move of the reader lands here; a move that ends where the reader already stood
    // leaves the file as it is.
    if (changesReadingState(changed, file_, location.channelID)) {
        adoptReadingState(std::move(changed));
    }
}

// Returns false when there was nothing new to record, and true after adopting a change. The
// revision must be that of the displayed snapshot.
bool ChannelInstallationLibrary::markViewed(const QUuid& revision, const QUuid& channelID,
                                            const std::optional<QUuid>& viewID) {
    const ChannelSnapshotPtr displayed = displayedSnapshot(channelID);
    if (displayed->publication.id != revision) {
        invalidStorage(u"the revision was not presented from this cache"_s);
    }
    const InstalledChannel* channel = file_.channel(channelID);
    if (channel == nullptr) {
        throw ChannelInstallationError::notInstalled(channelID);
    }
    // The view's current fingerprint counts as seen only while it is what the reader shows: the
    // newest content is the displayed snapshot itself, not a newer one waiting to be opened.
    std::optional<QByteArray> seen;
    if (viewID && channel->viewHasUnviewedContent(*viewID)) {
        const auto newest = snapshots_.find(channelID);
        // Compares the pointers, not the contents. If revision 5 is displayed while 6 is already
        // downloaded, the pointers differ: 5 can be recorded as the last viewed revision, but the
        // view keeps its unviewed mark.
        if (newest != snapshots_.end() && newest->second == displayed) {
            seen = channel->interfaceContent.at(*viewID);
        }
    }
    // A revision viewed before still needs a change when the reader opens another of its views
    // whose content is unviewed.
    if (channel->lastViewedRevision == revision && !seen) {
        return false;
    }

    InstallationFile changed = file_;
    InstalledChannel& record = installedRecord(changed, channelID);
    record.lastViewedRevision = revision;
    if (seen && record.viewedInterfaceContent) {
        record.viewedInterfaceContent->insert_or_assign(*viewID, std::move(*seen));
    }
    adoptReadingState(std::move(changed));
    return true;
}

void ChannelInstallationLibrary::updateSidebarState(const ChannelSidebarState& state,
                                                    const QUuid& channelID) {
    const ChannelSnapshotPtr displayed = displayedSnapshot(channelID);
    if (state.lastUsedViewID && displayed->viewWithID(state.lastUsedViewID) == nullptr) {
        invalidStorage(u"unknown last-used view"_s);
    }
    InstallationFile changed = file_;
    // Replaces the whole sidebar state, so the caller must pass every part of it, not only the one
    // that changed.
    installedRecord(changed, channelID).sidebar = state;
    adoptReadingState(std::move(changed));
}

void ChannelInstallationLibrary::selectChannel(const QUuid& channelID) {
    // Asks whether the Channel is followed, not whether it has a record, and needs no snapshot.
    if (!isFollowed(channelID)) {
        throw ChannelInstallationError::notInstalled(channelID);
    }
    ChannelNavigationLocation location{channelID, std::nullopt, {}, std::nullopt};
    if (file_.activeLocation == location) {
        return;
    }
    InstallationFile changed = file_;
    changed.activeLocation = std::move(location);
    adoptReadingState(std::move(changed));
}

} // namespace orrisweave
