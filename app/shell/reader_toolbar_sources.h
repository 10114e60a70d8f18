#pragma once

#include "app/shell/content_interface.h"

#include <QObject>
#include <cstdint>
#include <functional>

class QWidget;

namespace orrisweave {

// What the toolbar needs of the interfaces above the shell. Each interface adapter (a
// ContentInterface) that serves a toolbar item also implements the matching source below; the
// toolbar finds it by dynamic_cast on the interface the content area made for the kind. A source
// reports its changes through the one handler the toolbar sets (a later handler replaces the
// earlier one); it calls the handler on the main thread, never from inside a setter of its own.

// Paging and adding in the public Channel directory.
struct ReaderDirectoryToolbarState {
    bool canGoPrevious = false;
    bool canGoNext = false;
    bool canAddChannel = false;
};

enum class ReaderPageDirection : std::uint8_t { previous, next };

class ReaderToolbarDirectory {
public:
    virtual ~ReaderToolbarDirectory() = default;

    virtual ReaderDirectoryToolbarState directoryToolbarState() const = 0;
    // Loads the page behind the shown page's previous or next link; nothing without a shown page
    // or without that link.
    virtual void loadAdjacentDirectoryPage(ReaderPageDirection direction) = 0;
    // Adds the Channel of the selected row; nothing when there is none or its address cannot be
    // formed.
    virtual void addSelectedDirectoryChannel() = 0;
    // Called whenever paging or add availability may have changed.
    virtual void setDirectoryStateHandler(std::function<void()> handler) = 0;

protected:
    ReaderToolbarDirectory() = default;
    ReaderToolbarDirectory(const ReaderToolbarDirectory&) = default;
    ReaderToolbarDirectory& operator=(const ReaderToolbarDirectory&) = default;
};

// The Map interface's pins, camera and pin panel.
struct ReaderMapToolbarState {
    // A map presentation is shown.
    bool showsPresentation = false;
    // That presentation has at least one pin.
    bool hasPins = false;
    // Another interface is showing.
    bool suspended = false;
    bool pinsPanelShown = false;
};

enum class ReaderMapCommand : std::uint8_t {
    // Fits the map to all pins (edge padding, no animation).
    showAllPins,
    // Forgets the remembered camera and applies the opening view, or fits all pins without one.
    resetView,
};

enum class ReaderMapToolbarEvent : std::uint8_t {
    // The pin panel or the map state changed.
    stateChanged,
    // The map asks for its pin panel.
    panelRequested,
};

class ReaderToolbarMap {
public:
    virtual ~ReaderToolbarMap() = default;

    virtual ReaderMapToolbarState mapToolbarState() const = 0;
    virtual void performMapCommand(ReaderMapCommand command) = 0;
    // Shows the pin panel next to `anchor` (nothing while suspended or already shown), or closes
    // it.
    virtual void setPinsPanelShown(bool shown, QWidget* anchor) = 0;
    virtual void setMapToolbarHandler(std::function<void(ReaderMapToolbarEvent)> handler) = 0;

protected:
    ReaderToolbarMap() = default;
    ReaderToolbarMap(const ReaderToolbarMap&) = default;
    ReaderToolbarMap& operator=(const ReaderToolbarMap&) = default;
};

// The article reader of the Publication and Content Page interfaces.
enum class ReaderTextSizeStep : std::uint8_t { smaller, larger };

class ReaderToolbarArticleText {
public:
    virtual ~ReaderToolbarArticleText() = default;

    virtual bool hasSelectedArticle() const = 0;
    // The page zoom minus or plus 0.1 within 0.7 and 2.0, remembered; only with a selected article.
    virtual void changeArticleTextSize(ReaderTextSizeStep step) = 0;
    // Called when the selected article changes.
    virtual void setArticleSelectionHandler(std::function<void()> handler) = 0;

protected:
    ReaderToolbarArticleText() = default;
    ReaderToolbarArticleText(const ReaderToolbarArticleText&) = default;
    ReaderToolbarArticleText& operator=(const ReaderToolbarArticleText&) = default;
};

// The application's download service, as the Downloads button counts it.
class ReaderToolbarDownloads {
public:
    virtual ~ReaderToolbarDownloads() = default;

    // Transfers downloading or waiting for the user to choose where to save.
    virtual int activeTransferCount() const = 0;
    // Transfers that failed since the list of transfers was last seen, and still show failed.
    virtual int unseenFailureCount() const = 0;
    // The list of transfers is showing: what failed so far has been seen. Reports no change.
    virtual void markTransfersSeen() = 0;
    // Called after every change of the transfers.
    virtual void setTransfersChangedHandler(std::function<void()> handler) = 0;

protected:
    ReaderToolbarDownloads() = default;
    ReaderToolbarDownloads(const ReaderToolbarDownloads&) = default;
    ReaderToolbarDownloads& operator=(const ReaderToolbarDownloads&) = default;
};

// The list of transfers the Downloads button opens: a popup next to the button that can be
// detached into a small window of its own.
struct ReaderDownloadActivityVisibility {
    bool popupShown = false;
    bool detached = false;
    bool detachedWindowVisible = false;

    // A detached window counts when it exists; otherwise the popup does.
    bool shown() const { return detached ? detachedWindowVisible : popupShown; }
};

enum class ReaderActivityClosing : std::uint8_t {
    // Only a popup that is shown and not detached.
    attachedPopup,
    // The popup and the detached window.
    everything,
};

class ReaderToolbarDownloadActivity {
public:
    virtual ~ReaderToolbarDownloadActivity() = default;

    virtual ReaderDownloadActivityVisibility activityVisibility() const = 0;
    // With a detached window: nothing while it has a sheet, else hides or shows it. Without:
    // closes the popup when shown, else shows it next to `anchor`.
    virtual void toggleActivity(QWidget* anchor) = 0;
    virtual void closeActivity(ReaderActivityClosing closing) = 0;
    // Called after the popup or the detached window was shown or hidden.
    virtual void setVisibilityChangedHandler(std::function<void()> handler) = 0;

protected:
    ReaderToolbarDownloadActivity() = default;
    ReaderToolbarDownloadActivity(const ReaderToolbarDownloadActivity&) = default;
    ReaderToolbarDownloadActivity& operator=(const ReaderToolbarDownloadActivity&) = default;
};

// The content area as the toolbar sees it: the interfaces it has made so far. Implemented over
// the content area by whoever wires the window together.
class ReaderToolbarContent : public QObject {
    Q_OBJECT

public:
    // The interface made for `kind`, or null while the content area has not made one.
    virtual ContentInterface* madeInterface(const ContentInterfaceKind& kind) const = 0;

Q_SIGNALS:
    // The content area made an interface or switched the one it shows.
    void interfacesChanged();

protected:
    explicit ReaderToolbarContent(QObject* parent = nullptr) : QObject(parent) {}
};

} // namespace orrisweave
