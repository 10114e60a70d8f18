#pragma once

#include "app/management/channel_manager.h"
#include "app/shell/content_interface.h"
#include "core/model/channel_url.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace orrisweave {

class ReaderURLOpener;

// The right-hand pane of the reader window: one interface at a time for the channel manager's
// sidebar selection (the welcome page, the directory, a Channel's Home page or the interface of
// the selected view), or an empty-state message. Above it a one-line status bar reports why the
// library cannot be saved at all (the manager's storage notice, with Dismiss only), or else a
// failed write of the library behind the reader's back, or else a failed foreground refresh of
// the selected Channel, or else a failed cloud sync, with Retry and Dismiss.
//
// The interfaces live in upper layers: each kind registers a factory here
// (ContentInterfaceRegistry) and is made on first need, embedded in a stacked widget and kept for
// the whole run. Switching deactivates the outgoing interface; switching between two views of one
// kind shows the same interface again. The content area tells the manager when a revision was
// really seen (the window active, visible, not minimized and exposed) and drops remembered
// interface state of Channels that are no longer listed. Main thread only.
//
// What each interface's `show` receives: the welcome page and the directory an empty
// presentation (the directory starts its first search there when it has no page and no load
// running); the Home page the Channel's snapshot; a view its snapshot, view, reading context,
// displayed manifest address and, when the reading model produced one, its presentation. A kind
// registered with `needsPresentation` leaves the pane blank without one. On destruction the
// embedded widgets go first, then the interface objects.
class ContentViewController final : public QWidget, public ContentInterfaceRegistry {
    Q_OBJECT

public:
    static constexpr QStringView chooseChannelText = u"Choose a Channel";
    static constexpr QStringView waitingText = u"Waiting to download Channel content.";
    static constexpr QStringView loadingText = u"Loading this Channel\u2026";
    static constexpr QStringView unsupportedText =
        u"This interface is not supported by this version of Orrisweave.";

    explicit ContentViewController(QWidget* parent = nullptr);
    ~ContentViewController() override;

    // ---- Collaborators ----

    ChannelManager* channelManager() const { return channelManager_; }
    // Hands the new manager to every interface made so far, observes it and presents its
    // selection. The manager must outlive the content area or be unset first.
    void setChannelManager(ChannelManager* manager);
    const std::shared_ptr<ReaderURLOpener>& urlOpener() const { return urlOpener_; }
    // Starts as the desktop's opener; a new one is handed to every interface made so far.
    void setURLOpener(std::shared_ptr<ReaderURLOpener> opener);
    ContentServices services() const;

    // What the welcome page's add action and the directory's add action run; nothing until set.
    void setAddChannel(std::function<void()> action) { addChannel_ = std::move(action); }
    void setAddDirectoryChannel(std::function<void(const ChannelURL&)> action) {
        addDirectoryChannel_ = std::move(action);
    }
    void addChannel() const;
    void addDirectoryChannel(const ChannelURL& manifestURL) const;

    // ---- Interfaces ----

    // A later registration for a kind replaces an earlier one whose interface was not made yet;
    // once made, an interface is kept.
    void registerInterface(ContentInterfaceRegistration registration) override;
    // The interface shown now, none while the empty state or a blank pane shows.
    ContentInterface* activeInterface() const { return activeInterface_; }
    std::optional<ContentInterfaceKind> activeInterfaceKind() const;
    // The interface of the kind when it was made, else none.
    ContentInterface* madeInterface(const ContentInterfaceKind& kind) const;

    // ---- Presenting ----

    // Shows what the manager's sidebar selection calls for; runs on every reading-state change,
    // told when that change answers a refresh the user asked for of the Channel shown.
    void presentSelection(bool answersRequestedRefresh = false);
    // Updates the status bar; runs on every refresh-state change.
    void presentRefreshState();
    void retryRefresh();
    void dismissRefresh();
    // Reports the revision on screen to the manager when the reader can really see it.
    void markPresentedRevisionIfVisible();
    // Whether the reader can see the content area now: the application active, its window
    // active, visible, not minimized and exposed, and the content area not hidden.
    bool isVisibleToReader() const;

    // ---- Parts, for the window and tests ----

    QLabel* emptyStateLabel() const { return emptyState_; }
    QWidget* statusBar() const { return refreshStatus_; }
    QLabel* statusLabel() const { return refreshLabel_; }
    QPushButton* retryButton() const { return refreshRetry_; }
    QPushButton* dismissButton() const { return refreshDismiss_; }
    // Shown with a sync error: opens the window's Sync Account dialog.
    QPushButton* syncAccountButton() const { return syncAccount_; }

    // The revision shown now: Channel id, publication id, view id (none for the Home page).
    struct PresentedRevision {
        QUuid channelID;
        QUuid revision;
        std::optional<QUuid> viewID;

        friend bool operator==(const PresentedRevision&, const PresentedRevision&) = default;
    };
    const std::optional<PresentedRevision>& presentedRevision() const { return presentedRevision_; }

Q_SIGNALS:
    // The shown interface changed (including to none).
    void activeInterfaceChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        ContentInterfaceRegistration registration;
        std::unique_ptr<ContentInterface> interface;
    };

    void buildView();
    void observeChannelManager();
    void configureInterfaces();
    Entry* entryFor(const ContentInterfaceKind& kind);
    // Makes the kind's interface if needed and shows it; none without a registration.
    ContentInterface* activate(const ContentInterfaceKind& kind);
    // `announce` false when another interface takes its place at once.
    void deactivateActiveInterface(bool announce = true);
    void showEmptyState(QStringView text);
    // What the empty state says when the shown location has nothing to present.
    QStringView emptyStateText() const;
    void showBlankPane();
    void presentPage(ContentPage page);
    void presentHome(const ChannelSnapshotPtr& snapshot);
    void presentView(const ChannelReadingContext& context, bool answersRequestedRefresh);
    void pruneInterfaceState();
    std::optional<QUuid> selectedChannel() const;
    std::optional<QString> selectedRefreshError() const;
    // The window's enabled "Sync Account…" menu item; none without one.
    QAction* syncAccountAction() const;
    void watchWindow();
    void foregroundVisibilityChanged();

    QPointer<ChannelManager> channelManager_;
    std::shared_ptr<ReaderURLOpener> urlOpener_;
    std::vector<std::shared_ptr<ReaderURLOpener>> retiredOpeners_;
    std::function<void()> addChannel_;
    std::function<void(const ChannelURL&)> addDirectoryChannel_;

    std::map<ContentInterfaceKind, Entry> interfaces_;
    ContentInterface* activeInterface_ = nullptr;
    std::optional<ContentInterfaceKind> activeKind_;
    std::optional<ChannelReadingContext> readingContext_;
    std::optional<ChannelReadingPresentation> readingPresentation_;
    std::optional<PresentedRevision> presentedRevision_;

    QWidget* refreshStatus_ = nullptr;
    QLabel* refreshLabel_ = nullptr;
    QPushButton* refreshRetry_ = nullptr;
    QPushButton* refreshDismiss_ = nullptr;
    QPushButton* syncAccount_ = nullptr;
    // A plain widget holds the pages: a stacked widget would be a "layered pane" that screen
    // readers announce before every interface.
    QWidget* pageHost_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QLabel* emptyState_ = nullptr;
    QWidget* blankPage_ = nullptr;
    QPointer<QWidget> watchedWindow_;
};

} // namespace orrisweave
