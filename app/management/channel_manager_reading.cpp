/*
 * Works out which Channel and view are on show, records what has been presented, and runs
 * navigation commands. The reading queries start from shownLocation, which is empty on the welcome
 * and directory pages and while no library is loaded. Selection commands go through
 * updateNavigation, which turns exceptions into a presented error and announces a change when the
 * operation reports one. Menu validation looks at the existing navigation state without creating
 * any.
 */
#include "app/management/channel_manager.h"
#include "app/management/error_description.h"

#include <utility>

namespace orrisweave {

std::optional<ChannelNavigationLocation> ChannelManager::shownLocation() const {
    if (isShowingWelcomeOrDirectory() || !library_) {
        return std::nullopt;
    }
    return library_->activeLocation();
}

// Needs a location with a view; channelHomeSnapshot covers the opposite case, a Channel shown
// without one. For any one location, at most one of the two returns something.
std::optional<ChannelReadingContext> ChannelManager::readingContext() const {
    std::optional<ChannelNavigationLocation> location = shownLocation();
    if (!location || !location->viewID) {
        return std::nullopt;
    }
    ChannelSnapshotPtr snapshot = displayedSnapshotOrNull(location->channelID);
    if (!snapshot) {
        return std::nullopt;
    }
    return ChannelReadingContext{std::move(snapshot), std::move(*location)};
}

ChannelSnapshotPtr ChannelManager::channelHomeSnapshot() const {
    const std::optional<ChannelNavigationLocation> location = shownLocation();
    if (!location || location->viewID) {
        return nullptr;
    }
    return displayedSnapshotOrNull(location->channelID);
}

bool ChannelManager::isShownChannelLoading() const {
    const std::optional<ChannelNavigationLocation> location = shownLocation();
    // Dereferencing library_ needs no check of its own here, because shownLocation returns a
    // location only when library_ is set.
    return location && library_->isContentUnchecked(location->channelID);
}

void ChannelManager::markRevisionPresented(const QUuid& channelID, const QUuid& revision,
                                           const std::optional<QUuid>& viewID) {
    // A report counts only while the same Channel and view are on show. The view must match as
    // well, so a report with no view does not mark a Channel that now shows one.
    const std::optional<ChannelNavigationLocation> location = shownLocation();
    if (!location || location->channelID != channelID || location->viewID != viewID) {
        return;
    }
    // The error text is captured before the attempt so that the end of the method can tell whether
    // it changed. If a write failed before and now fails with the same text, nothing is posted; if
    // the entry was removed, the change from text to nothing is posted.
    const std::optional<QString> previous = viewingErrors_.contains(channelID)
                                                ? std::optional(viewingErrors_.value(channelID))
                                                : std::nullopt;
    try {
        const bool changed = openLibrary()->markViewed(revision, channelID, viewID);
        // A failed write behind it keeps the entry until a write succeeds.
        if (!unwrittenViewingState_.contains(channelID)) {
            viewingErrors_.remove(channelID);
        }
        // A changed viewing state is announced here whatever happened to the error, and the early
        // return keeps one call from posting twice.
        if (changed) {
            post(refreshStateDidChangeNotification);
            return;
        }
    } catch (...) {
        viewingErrors_.insert(channelID, errorDescription(std::current_exception()));
    }
    const std::optional<QString> current = viewingErrors_.contains(channelID)
                                               ? std::optional(viewingErrors_.value(channelID))
                                               : std::nullopt;
    if (current != previous) {
        post(refreshStateDidChangeNotification);
    }
}

// Returns true only when the operation ran and reported a change. A page without navigation, an
// operation that returns false and an exception all give false, and in none of these cases is the
// reading state announced as changed.
bool ChannelManager::updateNavigation(const NavigationOperation& operation) {
    if (isShowingWelcomeOrDirectory()) {
        return false;
    }
    try {
        // ensureNavigation is called inside the try, so a failure to create the navigation is
        // presented just like a failure of the operation itself.
        if (!operation(ensureNavigation())) {
            return false;
        }
    } catch (...) {
        presentError(std::current_exception());
        return false;
    }
    noteReadingStateChanged();
    return true;
}

bool ChannelManager::selectPlacementInColumn(const std::optional<QUuid>& placementID,
                                             const std::vector<QUuid>& columnPath) {
    // Capturing by reference is enough because updateNavigation runs the operation before it
    // returns.
    return updateNavigation([&](ChannelNavigationCoordinator& navigation) {
        return navigation.selectPlacementInColumn(placementID, columnPath);
    });
}

bool ChannelManager::descendIntoCollection(const QUuid& placementID) {
    return updateNavigation([&](ChannelNavigationCoordinator& navigation) {
        return navigation.descendIntoCollection(placementID);
    });
}

bool ChannelManager::setPlacementSelection(const std::optional<QUuid>& placementID) {
    return updateNavigation([&](ChannelNavigationCoordinator& navigation) {
        return navigation.selectPlacement(placementID);
    });
}

void ChannelManager::navigateBack() {
    performNavigation([](ChannelNavigationCoordinator& navigation) { return navigation.goBack(); });
}

void ChannelManager::navigateForward() {
    performNavigation(
        [](ChannelNavigationCoordinator& navigation) { return navigation.goForward(); });
}

void ChannelManager::navigateToEnclosingCollection() {
    performNavigation([](ChannelNavigationCoordinator& navigation) {
        return navigation.goToEnclosingCollection();
    });
}

bool ChannelManager::validateMenuAction(MenuAction action) const {
    const bool sheetBlocks = alerts_ && alerts_->hasWindow() && alerts_->hasAttachedSheet();
    const auto navigationAllows = [&](auto test) {
        // The order matters: navigation_ is tested before its state is read. Without a navigation
        // object the three navigation items are disabled.
        return !sheetBlocks && !isShowingWelcomeOrDirectory() && navigation_ &&
               test(navigation_->state());
    };
    switch (action) {
    case MenuAction::goBack:
        return navigationAllows([](const ChannelNavigationState& s) { return s.canGoBack(); });
    case MenuAction::goForward:
        return navigationAllows([](const ChannelNavigationState& s) { return s.canGoForward(); });
    case MenuAction::goToEnclosingCollection:
        return navigationAllows(
            [](const ChannelNavigationState& s) { return s.canGoToEnclosingCollection(); });
    case MenuAction::refreshChannel:
        return !sheetBlocks && canRefreshSelectedChannel();
    case MenuAction::refreshAllChannels:
        return !sheetBlocks && canRefreshAllChannels();
    case MenuAction::other:
        return true;
    }
    // Reached only if action holds a value outside the listed cases; such an action stays enabled,
    // like other.
    return true;
}

} // namespace orrisweave
