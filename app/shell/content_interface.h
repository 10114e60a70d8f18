#pragma once

#include "app/management/channel_manager_values.h"
#include "app/shell/reader_surface.h"
#include "core/model/channel_snapshot.h"
#include "core/model/channel_url.h"
#include "core/model/channel_view.h"
#include "core/model/channel_view_kind.h"
#include "core/reading/reading_presentation.h"

#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QWidget;

namespace orrisweave {

class ChannelManager;
class ReaderURLOpener;

// The pages the content area shows that are not a view of a Channel.
enum class ContentPage : std::uint8_t {
    welcome,
    directory,
    // A Channel selected without one of its views.
    home,
};

// Which interface a registration serves: one of the pages above or one view kind.
using ContentInterfaceKind = std::variant<ContentPage, ChannelViewKind>;

// What the content area hands an interface when it shows it. Only the fields its kind uses are
// set: the Home page gets the snapshot; a view gets the snapshot, the view, the reading context,
// the displayed manifest address and, for the kinds that need one, the presentation.
struct ContentPresentation {
    ChannelSnapshotPtr snapshot;
    std::optional<ChannelView> view;
    std::optional<ChannelReadingContext> context;
    std::optional<ChannelReadingPresentation> presentation;
    std::optional<ChannelURL> manifestURL;
    // The Channel is presented again at the end of a refresh of it that the user asked for: an
    // interface checks its own content (an article on screen) again rather than keep it.
    bool answersRequestedRefresh = false;
};

// The services every interface is given again whenever the content area's own change.
struct ContentServices {
    ChannelManager* channelManager = nullptr;
    ReaderURLOpener* urlOpener = nullptr;
};

// One interface as the content area sees it. Each interface folder wraps its controller in one
// and registers a factory; the content area never knows the concrete controllers. The widget is
// owned by the content area once embedded; the interface object lives as long as the content
// area. Main thread only.
class ContentInterface : public ReaderSurface {
public:
    // The controller's widget, embedded on first use and kept for the whole run.
    virtual QWidget* widget() = 0;
    // Called before the first embedding and whenever the content area's services change.
    virtual void configure(const ContentServices& services) = 0;
    // The interface's show operation.
    virtual void show(const ContentPresentation& presentation) = 0;
    // Drops what the interface remembers for Channels no longer listed.
    virtual void pruneState(const QSet<QUuid>& listedChannelIDs) {
        static_cast<void>(listedChannelIDs);
    }
    // Whether `pruneViewState` wants every listed Channel's snapshot (reading them costs).
    virtual bool prunesViewState() const { return false; }
    // Drops what the interface remembers for views of the Channel that no longer suit it.
    virtual void pruneViewState(const ChannelSnapshot& snapshot) { static_cast<void>(snapshot); }
};

// How the content area makes the interface for one kind, on first need.
struct ContentInterfaceRegistration {
    ContentInterfaceKind kind;
    // Kinds that show nothing without a reading presentation (the pane stays blank).
    bool needsPresentation = false;
    std::function<std::unique_ptr<ContentInterface>()> make;
};

// Where interface folders register; the content area implements it.
class ContentInterfaceRegistry {
public:
    virtual ~ContentInterfaceRegistry() = default;

    // A later registration for the same kind replaces an earlier one not yet used.
    virtual void registerInterface(ContentInterfaceRegistration registration) = 0;

protected:
    ContentInterfaceRegistry() = default;
    ContentInterfaceRegistry(const ContentInterfaceRegistry&) = default;
    ContentInterfaceRegistry& operator=(const ContentInterfaceRegistry&) = default;
};

} // namespace orrisweave
