/*
 * Holds the one opened installation library and keeps the state that the window reads beside it:
 * the sidebar selection, the channel list, the unviewed views and the messages about failed
 * writes. openLibrary is the way in: it opens the library, connects its callbacks, restores the
 * saved selection and starts the background check of the contents, which ends either in fresh
 * announcements or in giveUpLibrary. Changes are announced through post(), which also drops the
 * cached unviewed views, while the channel list is cached by the library's file revision. The
 * library callbacks and the loading coroutine hold the manager weakly, because they may run after
 * it is gone.
 */
#include "app/management/channel_manager.h"

#include "app/management/error_alert.h"
#include "app/management/error_description.h"
#include "app/management/installation_library_factory.h"
#include "core/model/client_limits.h"
#include "core/model/notification_center.h"
#include "core/model/task_cancelled_error.h"
#include "core/network/cancellation.h"
#include "core/network/url_session_channel_search_client.h"

#include <QtGlobal>
#include <algorithm>
#include <unordered_map>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

ChannelManager::ChannelManager(Configuration configuration, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)),
      searchClient_(std::make_shared<URLSessionChannelSearchClient>(
          configuration_.transfer, ChannelClientLimits::standard())) {}

ChannelManager::~ChannelManager() {
    for (auto& [identity, session] : searchSessions_) {
        session->cancel();
    }
    if (backgroundScheduler_) {
        backgroundScheduler_->stop();
    }
}

// The index remembers the last prune by the generation number of the cache it was made on, which
// means nothing for another cache, so it starts empty again. Nothing is pruned here; that waits
// for the next noteReadingStateChanged.
void ChannelManager::setArticleCache(std::shared_ptr<ChannelArticleCachePruning> cache) {
    articleCache_ = std::move(cache);
    showableArticles_ = {};
}

void ChannelManager::post(QLatin1StringView name, QVariantMap payload) {
    // Whatever was announced may have changed what the sidebar queries answer.
    unviewedViews_.reset();
    // Comes after the reset, so that an observer asking about unviewed views in its handler gets a
    // fresh answer.
    NotificationCenter::defaultCenter().post(QString(name), this, std::move(payload));
}

// A failure recorded by giveUpLibrary is final: each later call rethrows it instead of opening the
// library again. An exception thrown while the library is being made is not recorded, so the next
// call tries once more.
std::shared_ptr<ChannelInstallationLibrary> ChannelManager::openLibrary() {
    if (libraryFailure_) {
        std::rethrow_exception(libraryFailure_);
    }
    if (library_) {
        return library_;
    }
    std::shared_ptr<ChannelInstallationLibrary> library;
    if (configuration_.makeLibrary) {
        library = configuration_.makeLibrary();
    } else {
        library = makeInstallationLibrary(configuration_.transfer);
    }
    // Set before the steps below, since selectSavedLocation and the write status callback read
    // library_.
    library_ = std::move(library);
    library_->setWriteStatusDidChange([manager = QPointer<ChannelManager>(this)] {
        if (manager) {
            manager->noteWriteStatus();
        }
    });
    library_->setFileTakenUp(
        [manager = QPointer<ChannelManager>(this)](const ReplacedLibraryFileError& replacement,
                                                   const std::exception_ptr& failure) {
            if (manager) {
                manager->takeUpReplacedLibraryFile(replacement, failure);
            }
        });
    navigation_ = std::make_unique<ChannelNavigationCoordinator>(*library_);
    unviewedViews_.reset();
    selectSavedLocation();
    // The coroutine runs at once up to its first suspension, so it may already have ended here;
    // only one still running is kept.
    if (library_->isLoadingContent()) {
        QCoro::Task<void> loading = finishLoadingLibrary(this, library_);
        if (!loading.isReady()) {
            libraryLoading_.emplace(std::move(loading));
        }
    }
    return library_;
}

// Both parameters are taken by value so that they live in the coroutine's frame: the shared
// pointer keeps the library alive across each suspension, while the manager may disappear and is
// tested again after waiting.
QCoro::Task<void>
ChannelManager::finishLoadingLibrary(QPointer<ChannelManager> manager,
                                     std::shared_ptr<ChannelInstallationLibrary> library) {
    std::exception_ptr failure;
    try {
        // The check runs on the pool and may be done before it is awaited: its outcome is taken
        // on a later turn, never inside openLibrary, which must hand the library out first.
        // The Channel being read comes first, so that the window shows it without waiting for
        // the others. Taken before the turn: a change may take its check on meanwhile.
        const std::optional<ChannelNavigationLocation> saved = library->activeLocation();
        const bool activeUnchecked = saved && library->isContentUnchecked(saved->channelID);
        const TaskCancellationHandle uncancellable;
        co_await nextEventLoopTurn(uncancellable);
        QCoro::Task<void> active = library->finishLoadingActiveChannel();
        co_await std::move(active);
        // Announces the active Channel only if it went from unchecked to checked during this wait.
        // One that was already checked at the start needs no second selection notice.
        if (activeUnchecked && !library->isContentUnchecked(saved->channelID) && manager &&
            manager->library_ == library) {
            manager->presentCheckedActiveChannel();
        }
        QCoro::Task<void> others = library->finishLoading();
        co_await std::move(others);
    } catch (const TaskCancelledError&) {
        // Cancelled loading is not a failure of the library, so no alert is shown and the library
        // is kept.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Success and failure pass the same test: if the manager let go of this library during the
    // wait, its result no longer concerns the window and is dropped.
    if (!manager || manager->library_ != library) {
        co_return;
    }
    if (failure) {
        manager->giveUpLibrary(failure);
    } else {
        // The views of the Channels checked in the background, and what is unviewed in them,
        // are known only now.
        manager->noteChannelsChanged();
        manager->noteReadingStateChanged();
    }
}

// The reader stays on the welcome page or the directory if one of them is showing; otherwise the
// selection is taken again from the saved location.
void ChannelManager::presentCheckedActiveChannel() {
    // Its check repaired the saved location, which may have lost its view.
    if (!isShowingWelcomeOrDirectory()) {
        selectSavedLocation();
    }
    noteChannelsChanged();
    // Posted even when the selection is the same as before, because the Channel's content can be
    // shown only now: displayedSnapshotOrNull gave null while it was unchecked.
    post(channelSelectionDidChangeNotification);
    noteReadingStateChanged();
}

// Ends the use of the library for the rest of the manager's life. The failure is recorded first,
// so that an observer which calls openLibrary during the announcements below gets the error and
// does not open a new library.
void ChannelManager::giveUpLibrary(const std::exception_ptr& error) {
    libraryFailure_ = error;
    if (backgroundScheduler_) {
        backgroundScheduler_->stop();
    }
    // The coordinator was built on a reference to the library, so it has to go first.
    navigation_.reset();
    library_.reset();
    changeSidebarSelection(std::nullopt);
    noteChannelsChanged();
    post(channelSelectionDidChangeNotification);
    presentError(error);
}

// Returns the description of a failed write; none means either that the flush succeeded or that no
// library is open.
std::optional<QString> ChannelManager::flushLibrary() {
    if (!library_) {
        return std::nullopt;
    }
    try {
        library_->flush();
    } catch (const std::exception& error) {
        qWarning("Channel installation error: %s", error.what());
        return errorDescription(std::current_exception());
    }
    return std::nullopt;
}

QFuture<std::exception_ptr> ChannelManager::whenReadingStateWritten() {
    if (!library_) {
        // With no library there is nothing to wait for: the future is ready at once, and its null
        // pointer means no failure.
        return QtFuture::makeReadyFuture(std::exception_ptr());
    }
    return library_->whenWritten();
}

// The future is dropped on purpose of this call: a change of the write status is reported through
// noteWriteStatus.
void ChannelManager::retryStorageWrite() {
    if (library_) {
        library_->whenWritten();
    }
}

// Removes only the general message. The messages kept per Channel in viewingErrors_ and
// scheduleErrors_ stay until the write status changes them.
void ChannelManager::dismissStorageWriteError() {
    if (storageWriteError_) {
        storageWriteError_.reset();
        post(refreshStateDidChangeNotification);
    }
}

void ChannelManager::setStorageNotice(std::optional<QString> notice) {
    if (storageNotice_ != notice) {
        storageNotice_ = std::move(notice);
        post(refreshStateDidChangeNotification);
    }
}

void ChannelManager::noteWriteStatus() {
    if (!library_) {
        return;
    }
    const ChannelInstallationLibrary::WriteStatus& status = library_->writeStatus();
    const std::optional<QString> description =
        status.failure ? std::optional(errorDescription(status.failure)) : std::nullopt;
    // The entries the last failure set go; those of this one are set.
    const auto replace = [&](ChannelMessages& messages, ChannelIDSet& unwritten,
                             const std::set<QUuid>& now) {
        // The unwritten set remembers which messages came from a failed write, so that those of
        // other Channels are left alone. If it holds A and B and the new status names B and C, A's
        // message is removed, B's is set again with the new text and C's is added. A status that
        // names Channels must also carry a failure, since the description is dereferenced for each
        // of them.
        for (const QUuid& id : unwritten) {
            messages.remove(id);
        }
        unwritten.clear();
        for (const QUuid& id : now) {
            messages.insert(id, *description);
            unwritten.insert(id);
        }
    };
    replace(viewingErrors_, unwrittenViewingState_, status.unwrittenViewingState);
    replace(scheduleErrors_, unwrittenSchedules_, status.unwrittenSchedules);
    storageWriteError_ = description;
    post(refreshStateDidChangeNotification);
}

// Called by the library after it has met another file in place of its own. With a failure the
// library is given up; otherwise the manager starts over on the other file's content and leaves a
// notice.
void ChannelManager::takeUpReplacedLibraryFile(const ReplacedLibraryFileError& replacement,
                                               const std::exception_ptr& failure) {
    if (failure) {
        giveUpLibrary(failure);
        return;
    }
    const QString notice = replacement.errorDescription();
    qWarning("%s", qUtf8Printable(notice));
    // These records speak of changes to the file that was replaced.
    storageWriteError_.reset();
    unwrittenViewingState_.clear();
    unwrittenSchedules_.clear();
    // As after a start on the other file; background refresh goes on only where it ran.
    const bool refreshing = backgroundScheduler_ != nullptr;
    // This call may create a scheduler, which is why its presence was noted beforehand: one that
    // did not exist before is stopped and removed again below.
    membershipDidChange(true);
    if (!refreshing && backgroundScheduler_) {
        backgroundScheduler_->stop();
        backgroundScheduler_.reset();
    }
    setStorageNotice(notice);
}

// Needs an open library. Without a saved location the present selection stays, and nothing is
// posted either way, so a caller that wants the change announced must do so itself.
void ChannelManager::selectSavedLocation() {
    const std::optional<ChannelNavigationLocation> location = library_->activeLocation();
    if (!location) {
        return;
    }
    if (location->viewID) {
        changeSidebarSelection(
            ChannelSidebarSelection::view(location->channelID, *location->viewID));
    } else {
        changeSidebarSelection(ChannelSidebarSelection::channel(location->channelID));
    }
}

// The silent way to change the selection: it raises the generation only on a real change and posts
// nothing, whereas setSidebarSelection counts each request and announces a change.
void ChannelManager::changeSidebarSelection(std::optional<ChannelSidebarSelection> selection) {
    if (sidebarSelection_ != selection) {
        sidebarSelection_ = std::move(selection);
        ++selectionGeneration_;
    }
}

// Passes on what openLibrary throws. The returned reference is good only until giveUpLibrary
// resets the coordinator, so it should not be kept.
ChannelNavigationCoordinator& ChannelManager::ensureNavigation() {
    openLibrary();
    if (!navigation_) {
        navigation_ = std::make_unique<ChannelNavigationCoordinator>(*library_);
    }
    return *navigation_;
}

// Rebuilds the list only when the file revision differs from the cached one, with 0 standing for
// no library. The reference points at the cache itself, whose content a later call may replace, so
// callers copy what must last.
const ChannelManager::ChannelList& ChannelManager::channelList() const {
    const ChannelInstallationLibrary* library = library_.get();
    const quint64 revision = library ? library->fileRevision() : 0;
    if (revision == channelListRevision_) {
        return channelList_;
    }
    ChannelList list;
    if (library) {
        const std::vector<ChannelMembership> memberships = library->memberships();
        // The installed copy's name by id: a search per membership grows with the square of the
        // list.
        std::unordered_map<QUuid, const QString*, UUIDHash> installedNames;
        for (const InstalledChannel& channel : library->channels()) {
            // The map points at the names without copying them, which relies on the library's
            // channel list staying unchanged until the memberships below have been walked.
            installedNames.try_emplace(channel.id, &channel.name);
            list.installed.insert(channel.id);
        }
        list.channels.reserve(memberships.size());
        for (const ChannelMembership& membership : memberships) {
            const auto copy = installedNames.find(membership.id);
            // The installed copy's name wins. A membership called "News" whose copy is called
            // "Daily News" is listed as "Daily News"; one without a copy keeps its own display
            // name.
            QString name = copy != installedNames.end() ? *copy->second : membership.displayName;
            // The size before push_back is the index the entry is about to get: the third
            // membership is stored at position 2.
            list.positions.try_emplace(membership.id, list.channels.size());
            list.channels.push_back({membership.id, std::move(name), membership.installURL});
        }
    }
    channelList_ = std::move(list);
    channelListRevision_ = revision;
    return channelList_;
}

std::vector<Channel> ChannelManager::channels() const {
    return channelList().channels;
}

bool ChannelManager::isChannelListed(const QUuid& channelID) const {
    return channelList().positions.contains(channelID);
}

std::optional<QString> ChannelManager::listedName(const QUuid& channelID) const {
    const ChannelList& list = channelList();
    const auto found = list.positions.find(channelID);
    return found == list.positions.end() ? std::nullopt
                                         : std::optional(list.channels[found->second].name);
}

// Differs from isChannelListed: a membership may be listed before its copy is installed.
bool ChannelManager::isChannelInstalled(const QUuid& channelID) const {
    return channelList().installed.contains(channelID);
}

bool ChannelManager::sidebarSelectionIs(ChannelSidebarSelection::Kind kind) const {
    return sidebarSelection_ && sidebarSelection_->kind() == kind;
}

bool ChannelManager::isShowingWelcomeOrDirectory() const {
    return isShowingWelcome() || isShowingDirectory();
}

void ChannelManager::setSidebarSelection(const ChannelSidebarSelection& selection) {
    // A request to select counts even when it selects what was selected.
    ++selectionGeneration_;
    if (sidebarSelection_ == selection) {
        return;
    }
    sidebarSelection_ = selection;
    post(channelSelectionDidChangeNotification);
    noteReadingStateChanged();
}

// The known ids and the scheduler are brought in line with the new list before the notification
// goes out, so that observers do not meet the old state.
void ChannelManager::noteChannelsChanged() {
    knownMembershipIDs_.clear();
    for (const Channel& channel : channelList().channels) {
        knownMembershipIDs_.insert(channel.id);
    }
    if (backgroundScheduler_) {
        backgroundScheduler_->reconcile();
    }
    post(channelsDidChangeNotification);
}

// Null covers three cases alike: no library, a Channel not yet checked, and a snapshot that could
// not be read.
ChannelSnapshotPtr ChannelManager::displayedSnapshotOrNull(const QUuid& channelID) const {
    // A Channel still unchecked is shown once its check in the background is adopted, not
    // checked here.
    if (!library_ || library_->isContentUnchecked(channelID)) {
        return nullptr;
    }
    try {
        return library_->displayedSnapshot(channelID);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A session survives only while the displayed snapshot still has its view and that view is still a
// search view. The view pointer leads into the snapshot, which is held for the whole pass.
void ChannelManager::pruneSearchSessions() {
    for (auto entry = searchSessions_.begin(); entry != searchSessions_.end();) {
        const ChannelSnapshotPtr snapshot = displayedSnapshotOrNull(entry->first.channelID);
        const ChannelView* view = snapshot ? snapshot->viewWithID(entry->first.viewID) : nullptr;
        if (view && view->kind == ChannelViewKind::search) {
            ++entry;
            continue;
        }
        entry->second->cancel();
        // erase hands back the following entry, so the iterator is advanced by hand only for a
        // session that is kept.
        entry = searchSessions_.erase(entry);
    }
}

void ChannelManager::noteReadingStateChanged(bool answersRequestedRefresh) {
    pruneSearchSessions();
    // The saved articles are pruned only against every Channel's content, once it is loaded.
    if (library_ && !library_->isLoadingContent()) {
        std::vector<ShowableArticleIndex::Source> sources;
        for (const Channel& channel : channelList().channels) {
            ChannelSnapshotPtr snapshot = displayedSnapshotOrNull(channel.id);
            std::optional<ChannelURL> manifestURL = library_->displayedManifestURL(channel.id);
            if (snapshot && manifestURL) {
                sources.push_back({channel.id, std::move(snapshot), std::move(*manifestURL)});
            }
        }
        showableArticles_.update(sources);
        if (articleCache_ && showableArticles_.needsPrune(articleCache_->storeGeneration())) {
            articleCache_->prune(showableArticles_.addresses());
            // The generation is read again after the prune, so that a later call with the same
            // addresses and no newly saved article can skip the work.
            showableArticles_.notePruned(articleCache_->storeGeneration());
        }
    }
    QVariantMap payload;
    // The key is present only when true; an observer must read its absence as false.
    if (answersRequestedRefresh) {
        payload.insert(QString(answersRequestedRefreshKey), true);
    }
    post(readingStateDidChangeNotification, std::move(payload));
}

// Lists the displayed views first and then those found only in the newest snapshot: displayed A, B
// and newest B, C give A, B, C, with B in its displayed form. Opens the library if needed and
// throws when it or a snapshot cannot be had.
std::vector<ChannelView> ChannelManager::sidebarViews(const QUuid& channelID) {
    const std::shared_ptr<ChannelInstallationLibrary> library = openLibrary();
    if (library->isContentUnchecked(channelID)) {
        // Listed once loading has checked the Channel, so that the window need not wait for it.
        return {};
    }
    std::vector<ChannelView> views = library->displayedSnapshot(channelID)->views;
    const ChannelSnapshotPtr newest = library->snapshot(channelID);
    const std::size_t displayedCount = views.size();
    for (const ChannelView& view : newest->views) {
        // Worked out anew on each pass because push_back may move the vector's storage. The fixed
        // count limits the comparison to the displayed views.
        const auto displayedEnd = views.begin() + static_cast<std::ptrdiff_t>(displayedCount);
        if (std::none_of(views.begin(), displayedEnd,
                         [&](const ChannelView& shown) { return shown.id == view.id; })) {
            views.push_back(view);
        }
    }
    return views;
}

// None means that the views could not be read, while an empty list may mean that the Channel is
// still waiting for its check.
std::optional<std::vector<ChannelView>> ChannelManager::sidebarViewsOrNone(const QUuid& channelID) {
    try {
        return sidebarViews(channelID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A Channel counts as expanded when no library is open or no installed copy is found.
bool ChannelManager::isChannelExpanded(const QUuid& channelID) const {
    if (!library_) {
        return true;
    }
    for (const InstalledChannel& channel : library_->channels()) {
        if (channel.id == channelID) {
            return channel.sidebar.isExpanded;
        }
    }
    return true;
}

void ChannelManager::setChannelExpanded(bool isExpanded, const QUuid& channelID) {
    if (!library_) {
        return;
    }
    const auto& installed = library_->channels();
    const auto channel = std::find_if(installed.begin(), installed.end(),
                                      [&](const auto& c) { return c.id == channelID; });
    // An unchanged value ends here, so no needless write is asked for.
    if (channel == installed.end() || channel->sidebar.isExpanded == isExpanded) {
        return;
    }
    // Starts from a copy of the stored state, so that its other fields are written back as they
    // were.
    ChannelSidebarState state = channel->sidebar;
    state.isExpanded = isExpanded;
    try {
        library_->updateSidebarState(state, channelID);
    } catch (...) {
        presentError(std::current_exception());
    }
}

// Fills the cache on first use after a post() has dropped it. Only Channels with something
// unviewed get an entry: if X has one unviewed and one viewed view and Y has only viewed ones, the
// result holds X with a single view and no Y. channelsWithUnviewedUpdates relies on this and
// returns the keys alone.
void ChannelManager::updateUnviewedState() const {
    if (unviewedViews_) {
        return;
    }
    QHash<QUuid, QSet<QUuid>> unviewed;
    if (library_) {
        for (const InstalledChannel& channel : library_->channels()) {
            QSet<QUuid> views;
            for (const auto& [viewID, fingerprint] : channel.interfaceContent) {
                if (channel.viewHasUnviewedContent(viewID)) {
                    views.insert(viewID);
                }
            }
            if (!views.isEmpty()) {
                unviewed.insert(channel.id, std::move(views));
            }
        }
    }
    unviewedViews_ = std::move(unviewed);
}

ChannelManager::ChannelIDSet ChannelManager::channelsWithUnviewedUpdates() const {
    updateUnviewedState();
    ChannelIDSet ids;
    for (auto entry = unviewedViews_->cbegin(); entry != unviewedViews_->cend(); ++entry) {
        ids.insert(entry.key());
    }
    return ids;
}

bool ChannelManager::hasUnviewedUpdate(const QUuid& viewID, const QUuid& channelID) const {
    updateUnviewedState();
    const auto entry = unviewedViews_->constFind(channelID);
    // A Channel without an entry has nothing unviewed.
    return entry != unviewedViews_->cend() && entry->contains(viewID);
}

void ChannelManager::presentError(const std::exception_ptr& error) {
    presentErrorAlert(alerts_, error);
}

void ChannelManager::presentError(const DescribedError& error) {
    presentErrorAlert(alerts_, error.errorDescription(), error.recoverySuggestion());
}

// Posts even when there was no error to remove, unlike dismissStorageWriteError.
void ChannelManager::dismissMembershipSyncError() {
    membershipSyncError_.reset();
    post(refreshStateDidChangeNotification);
}

} // namespace orrisweave
