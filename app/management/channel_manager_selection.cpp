/*
 * Selects, installs and removes Channels, and finds the listed Channel that belongs to an install
 * URL. Selecting moves the library or the navigation first, then the sidebar, and sends the
 * notifications last. Installation and removal await the library and update the manager only if it
 * still exists afterwards. A finished installation leads into selectChannel, and a finished
 * removal clears navigation, status and schedule. URL lookup compares normalized forms, because
 * one Channel can be known by several addresses.
 */
#include "app/management/channel_manager.h"

#include <QTimer>
#include <QUrl>
#include <chrono>
#include <malloc.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

void ChannelManager::selectChannel(const QUuid& channelID, const std::optional<QUuid>& viewID) {
    // A listed Channel without content has no snapshot to navigate in, so it is selected directly
    // in the library. The refresh queued at the end of this branch then installs its content.
    if (!viewID && !isChannelInstalled(channelID)) {
        openLibrary()->selectChannel(channelID);
        ++selectionGeneration_;
        changeSidebarSelection(ChannelSidebarSelection::channel(channelID));
        post(channelSelectionDidChangeNotification);
        noteReadingStateChanged();
        refreshWhenIdle(QPointer<ChannelManager>(this), channelID);
        return;
    }
    ChannelSnapshotPtr remembered;
    try {
        // Taken before selectView, which may change what is displayed, so that the two can be
        // compared below. A snapshot that cannot be read counts as none.
        remembered = openLibrary()->displayedSnapshot(channelID);
    } catch (const std::exception&) {
        remembered = nullptr;
    }
    // Left outside the try, so an exception goes to the caller before the navigation, the
    // selection counter or the sidebar has changed.
    const ChannelSnapshotPtr newest = openLibrary()->snapshot(channelID);
    std::optional<QUuid> requestedView;
    if (viewID) {
        requestedView = resolveRequestedViewID(*viewID, remembered, *newest);
    }
    const ChannelNavigationLocation location =
        ensureNavigation().selectView(channelID, requestedView);
    // A request to select counts even when it selects what was selected.
    ++selectionGeneration_;
    if (location.viewID) {
        changeSidebarSelection(ChannelSidebarSelection::view(channelID, *location.viewID));
    } else {
        changeSidebarSelection(ChannelSidebarSelection::channel(channelID));
    }
    const ChannelSnapshotPtr displayed = displayedSnapshotOrNull(channelID);
    // A missing snapshot on either side counts as a change. Comparing the pointers first avoids a
    // full comparison of contents when both refer to the same snapshot.
    const bool displayedChanged =
        !displayed || !remembered || (displayed != remembered && *displayed != *remembered);
    if (displayedChanged) {
        noteChannelsChanged();
    }
    post(channelSelectionDidChangeNotification);
    noteReadingStateChanged();
}

std::optional<QUuid> ChannelManager::resolveRequestedViewID(const QUuid& viewID,
                                                            const ChannelSnapshotPtr& displayed,
                                                            const ChannelSnapshot& newest) {
    // A view that is on display but gone from the newest content resolves to the Channel without a
    // view. With A and B displayed and only A in the newest snapshot, asking for B gives nothing
    // and asking for A gives A. An ID found in neither is passed on unchanged for the navigation
    // to handle.
    if (displayed && displayed->viewWithID(viewID) && !newest.viewWithID(viewID)) {
        return std::nullopt;
    }
    return viewID;
}

QCoro::Task<ChannelInstallationResult>
ChannelManager::installChannel(ChannelURL url, TaskCancellationHandle cancellation) {
    return runInstallation(QPointer<ChannelManager>(this), std::move(url), std::move(cancellation));
}

QCoro::Task<ChannelInstallationResult>
ChannelManager::runInstallation(QPointer<ChannelManager> manager, ChannelURL url,
                                TaskCancellationHandle cancellation) {
    // The local shared pointer keeps the library alive during the await, even if the manager goes
    // away.
    const std::shared_ptr<ChannelInstallationLibrary> library = manager->openLibrary();
    QCoro::Task<ChannelInstallationResult> installation =
        library->installChannel(std::move(url), std::move(cancellation));
    const ChannelInstallationResult result = co_await std::move(installation);
    // The installation has succeeded by now, so its result is returned even when there is no
    // manager left to update.
    if (!manager) {
        co_return result;
    }
    manager->noteChannelsChanged();
    // While the directory is showing, the new Channel is listed but not selected, and the reader
    // stays on that page.
    if (!manager->isShowingDirectory()) {
        try {
            manager->selectChannel(result.channelID, std::nullopt);
        } catch (...) {
            // A failed selection is presented but does not fail the task, since the Channel itself
            // is installed.
            manager->presentError(std::current_exception());
        }
    }
    co_return result;
}

QCoro::Task<void> ChannelManager::removeChannel(QUuid channelID) {
    return runRemoval(QPointer<ChannelManager>(this), channelID);
}

QCoro::Task<void> ChannelManager::runRemoval(QPointer<ChannelManager> manager, QUuid channelID) {
    const std::shared_ptr<ChannelInstallationLibrary> library = manager->openLibrary();
    // The window keeps turning while the file without the Channel is written; the Channel stays
    // listed until then.
    QCoro::Task<void> removal = library->removeChannel(channelID);
    co_await std::move(removal);
    if (manager) {
        // Passing the library by reference is fine because the local shared pointer holds it until
        // this call returns.
        manager->forgetRemovedChannel(channelID, *library);
    }
}

void ChannelManager::forgetRemovedChannel(const QUuid& channelID,
                                          const ChannelInstallationLibrary& library) {
    if (navigation_) {
        navigation_->forgetChannel(channelID);
    }
    // The status goes before the notification below, so listeners do not find errors of a Channel
    // that is no longer there.
    forgetChannelStatus(channelID);
    if (backgroundScheduler_) {
        backgroundScheduler_->reconcile();
    }
    post(refreshStateDidChangeNotification);
    // The sidebar selection is cleared only if the removal left no active location. On the welcome
    // and directory pages it is left as it is.
    if (!isShowingWelcomeOrDirectory() && !library.activeLocation()) {
        changeSidebarSelection(std::nullopt);
    }
    noteChannelsChanged();
    post(channelSelectionDidChangeNotification);
    noteReadingStateChanged();
    releaseFreedMemorySoon();
}

void ChannelManager::releaseFreedMemorySoon() {
    // A large Channel's decoded content is mostly small blocks, which the allocator keeps for
    // itself when they are freed; the views drop theirs when they next update.
    QTimer::singleShot(std::chrono::seconds(1), this, [this] {
        // A configured function replaces the default, which asks glibc to return free heap memory
        // to the system.
        if (configuration_.releaseFreedMemory) {
            configuration_.releaseFreedMemory();
        } else {
            ::malloc_trim(0);
        }
    });
}

// Drops the stored errors but not the marks of a running refresh, which endChannelRefresh removes
// when that refresh ends.
void ChannelManager::forgetChannelStatus(const QUuid& channelID) {
    refreshErrors_.remove(channelID);
    foregroundErrorChannelIDs_.remove(channelID);
    viewingErrors_.remove(channelID);
    scheduleErrors_.remove(channelID);
}

// Lowercases the scheme and host, drops port 443 and turns an empty path into a slash. HTTPS with
// host Example.COM, port 443 and no path thus becomes https, example.com, no port and "/", while
// port 8443 would stay. User, password, path, query and fragment keep their case. The result is
// empty if the rebuilt text does not parse.
std::optional<ChannelURL> ChannelManager::normalizedInstallURL(const ChannelURL& url) {
    // Rebuilt from the raw parts, so that the path and the query keep every escape as written.
    const URLComponents& parts = url.components();
    QString text;
    if (parts.scheme()) {
        text += parts.scheme()->toLower() + u':';
    }
    if (parts.authority()) {
        text += u"//"_s;
        if (parts.user()) {
            text += *parts.user();
            if (parts.password()) {
                text += u':' + *parts.password();
            }
            text += u'@';
        }
        text += parts.host().value_or(QString()).toLower();
        if (parts.port() && *parts.port() != 443) {
            text += u':' + QString::number(*parts.port());
        }
    }
    text += parts.path().isEmpty() ? u"/"_s : parts.path();
    if (parts.query()) {
        text += u'?' + *parts.query();
    }
    if (parts.fragment()) {
        text += u'#' + *parts.fragment();
    }
    return ChannelURL::parse(text);
}

// Expects normalizedURL to have been through normalizedInstallURL already, as only the candidates
// are normalized here.
bool ChannelManager::membershipMatchesInstallURL(const ChannelMembership& membership,
                                                 const ChannelURL& normalizedURL) const {
    // Gathers the addresses known for this membership: its own install URL and, with a library,
    // the library's install URL, the cached manifest URL and the displayed one. A Channel is
    // therefore also found by an address it was not first added with.
    std::vector<ChannelURL> candidates{membership.installURL};
    if (library_) {
        if (std::optional<ChannelURL> installURL = library_->installURL(membership.id)) {
            candidates.push_back(std::move(*installURL));
        }
        for (const InstalledChannel& channel : library_->channels()) {
            if (channel.id == membership.id && channel.cache.manifestURL) {
                candidates.push_back(*channel.cache.manifestURL);
            }
        }
        if (std::optional<ChannelURL> displayed = library_->displayedManifestURL(membership.id)) {
            candidates.push_back(std::move(*displayed));
        }
    }
    for (const ChannelURL& candidate : candidates) {
        // A candidate that cannot be normalized is an empty optional, which never equals a URL, so
        // it simply does not match.
        if (normalizedInstallURL(candidate) == normalizedURL) {
            return true;
        }
    }
    return false;
}

std::optional<QUuid> ChannelManager::channelIDForInstallURL(const ChannelURL& url) const {
    const std::optional<ChannelURL> normalized = normalizedInstallURL(url);
    if (!normalized || !library_) {
        return std::nullopt;
    }
    // The first matching membership wins, in the order in which the library lists them.
    for (const ChannelMembership& membership : library_->memberships()) {
        if (membershipMatchesInstallURL(membership, *normalized)) {
            return membership.id;
        }
    }
    return std::nullopt;
}

} // namespace orrisweave
