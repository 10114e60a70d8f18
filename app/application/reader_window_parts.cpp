/*
 * Supplies the factories from which the reader window's sidebar, content area, toolbar and
 * bootstrap are built. They run later, when the caller asks for a part, so each captures by value
 * what it needs from the services and takes the rest from the context it is given. The content
 * area has its interfaces registered before it receives the channel manager. The toolbar reads its
 * interfaces from the content widget in its own context. Content area and toolbar work on the same
 * download service.
 */
#include "app/application/reader_window_parts.h"

#include "app/collections/collection_interfaces.h"
#include "app/collections/reader_image_loader.h"
#include "app/interface-views/download_activity_controller.h"
#include "app/interface-views/download_end_announcer.h"
#include "app/interface-views/interface_views.h"
#include "app/interface-views/reader_download_service.h"
#include "app/reading-views/reading_interfaces.h"
#include "app/reading-views/search_interfaces.h"
#include "app/shell/application_bootstrap_part.h"
#include "app/shell/channel_management_controller.h"
#include "app/shell/content_area_toolbar_content.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/reader_preferences.h"
#include "app/shell/reader_toolbar_controller.h"
#include "app/shell/sidebar_view_controller.h"
#include "app/shell/welcome_interface.h"

#include <QPointer>

namespace orrisweave {

namespace {

QWidget* makeSidebar(ChannelManager& channelManager) {
    auto* sidebar = new SidebarViewController;
    sidebar->setChannelManager(&channelManager);
    return sidebar;
}

QWidget* makeContent(const ReaderWindowServices& services, const ReaderContentContext& context) {
    auto* content = new ContentViewController;
    content->setAddChannel(context.addChannel);
    content->setAddDirectoryChannel(context.addDirectoryChannel);
    registerWelcomeInterface(*content);
    registerCollectionInterfaces(*content, services.preferences, sharedImageLoader());
    registerReadingInterfaces(*content, services.preferences, sharedImageLoader(),
                              services.transfer);
    // The handler keeps its own copy of the callback, since it can run after `context` is gone,
    // and does nothing when the callback is empty.
    registerSearchInterfaces(
        *content, services.preferences,
        [add = context.addDirectoryChannel](const ChannelURL& url) {
            if (add) {
                add(url);
            }
        },
        services.transfer);
    // The service is dereferenced here, so `downloadService`, null by default, must be set before
    // the content area is built.
    registerInterfaceViews(*content, *services.downloadService, &readerPreferences,
                           sharedImageLoader());
    // Comes last, so the add actions and every registration are in place when the manager arrives.
    content->setChannelManager(context.channelManager);
    return content;
}

// The content area as the toolbar's source of interfaces; none for another content widget.
ReaderToolbarContent* toolbarContent(QWidget* content) {
    // The cast gives null for a null widget as well as for another class.
    auto* area = qobject_cast<ContentViewController*>(content);
    return area ? new ContentAreaToolbarContent(*area) : nullptr;
}

ReaderToolbarPart makeToolbar(ReaderDownloadService& downloads,
                              const ReaderToolbarContext& context) {
    // Held weakly because the add action below may fire after the controller is destroyed; the
    // click then has no effect.
    const QPointer<ChannelManagementController> controller = context.managementController;
    auto* activity = new DownloadActivityController(&downloads, context.window);
    // A download's end is said wherever the focus is in the window.
    new DownloadEndAnnouncer(&downloads, context.window);
    auto* toolbar = new ReaderToolbarController(
        context.window, context.splitter, *context.channelManager,
        [controller] {
            if (controller) {
                controller->addChannel();
            }
        },
        toolbarContent(context.content), &downloads, activity, context.window);
    // The activity list goes with the toolbar that uses it, after the toolbar's own clean-up.
    activity->setParent(toolbar);
    // The returned closing action can outlive the toolbar, so it too holds a weak pointer and
    // turns into a no-op.
    const QPointer<ReaderToolbarController> held(toolbar);
    return ReaderToolbarPart{toolbar, [held] {
                                 if (held) {
                                     held->closePopovers();
                                 }
                             }};
}

} // namespace

ReaderApplicationParts makeReaderWindowParts(const ReaderWindowServices& services) {
    ReaderApplicationParts parts;
    parts.makeSidebar = &makeSidebar;
    // Copies the whole struct, which keeps the preferences store alive as long as this factory.
    // The download service and the alerts are plain pointers and are not kept alive by it.
    parts.makeContent = [services](const ReaderContentContext& context) {
        return makeContent(services, context);
    };
    parts.makeToolbar = [downloads =
                             services.downloadService](const ReaderToolbarContext& context) {
        return makeToolbar(*downloads, context);
    };
    parts.makeBootstrap = [alerts = services.alerts](const ReaderBootstrapContext& context) {
        return makeApplicationBootstrapPart(context, alerts);
    };
    return parts;
}

} // namespace orrisweave
