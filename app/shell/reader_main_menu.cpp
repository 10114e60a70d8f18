/*
 * Builds the window's menu bar in stages and connects its items to the objects that carry them
 * out. A first pass creates the application, channel and window menus. Two later passes add the
 * navigation menu and complete the channel menu, finding what is already there by object name
 * rather than through kept pointers. The refresh items start with no receiver and gain one in the
 * last pass, so that pass has to follow the first. Items that depend on the manager's state are
 * enabled or disabled each time their menu is about to open.
 */
#include "app/shell/reader_main_menu.h"

#include "app/management/channel_manager.h"
#include "app/shell/about_dialog.h"
#include "app/shell/channel_management_controller.h"
#include "app/shell/reader_sheets.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <utility>
#include <vector>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

// The object name is the key by which findItem() gets the item back later, so it has to be unique
// within its menu. The default, empty shortcut leaves the item without one.
QAction* addItem(QMenu* menu, const QString& title, const QString& name,
                 const QKeySequence& shortcut = {}) {
    QAction* action = menu->addAction(title);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    return action;
}

// Looks only at the menu's own items, not into submenus, and gives the first match or null, so
// callers have to test the result.
QAction* findItem(const QMenu& menu, const QString& name) {
    const auto actions = menu.actions();
    for (QAction* action : actions) {
        if (action->objectName() == name) {
            return action;
        }
    }
    return nullptr;
}

// Enables the manager's items each time their menu opens.
void validateWhenShown(QMenu* menu, ChannelManager& manager,
                       std::vector<std::pair<QString, ChannelManager::MenuAction>> items) {
    // The connection lasts as long as the menu, which may outlive the manager; once the manager is
    // gone the pointer reads null and the items are disabled. Items are looked up by name at each
    // opening, so ones that were cleared and created again are still found.
    const QPointer<ChannelManager> target(&manager);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, target, items] {
        for (const auto& [name, action] : items) {
            if (QAction* item = findItem(*menu, name)) {
                item->setEnabled(target && target->validateMenuAction(action));
            }
        }
    });
}

} // namespace

QString shownMenuText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after an "&" is copied without being examined, so "Refresh A&ll" gives
        // "Refresh All" and "A&&B" gives "A&B". An "&" at the very end has nothing to mark and is
        // kept.
        if (text.at(i) == u'&' && i + 1 < text.size()) {
            ++i;
        }
        shown.append(text.at(i));
    }
    return shown;
}

QMenu* findTopLevelMenu(const QMenuBar& menuBar, const QString& objectName) {
    const auto actions = menuBar.actions();
    for (QAction* action : actions) {
        // An entry without a submenu has a null menu() and is passed over.
        if (auto* menu = action->menu(); menu && menu->objectName() == objectName) {
            return menu;
        }
    }
    return nullptr;
}

void buildReaderMainMenu(QMenuBar& menuBar, ChannelManagementController& controller,
                         std::function<void()> showSyncAccount) {
    QMenu* application = menuBar.addMenu(u"&Orrisweave"_s);
    application->setObjectName(ReaderMenuNames::applicationMenu);
    QAction* sync = addItem(application, u"&Sync Account\u2026"_s, ReaderMenuNames::syncAccount);
    // Tested before the callback is moved into the lambda below. An empty one is never connected,
    // since calling an empty std::function throws.
    sync->setEnabled(static_cast<bool>(showSyncAccount));
    if (showSyncAccount) {
        QObject::connect(sync, &QAction::triggered, sync,
                         [show = std::move(showSyncAccount)] { show(); });
    }
    QAction* about = addItem(application, u"&About Orrisweave"_s, ReaderMenuNames::about);
    // The role lets Qt move the item to the place the platform expects, such as the application
    // menu on macOS; Quit gets its role for the same reason.
    about->setMenuRole(QAction::AboutRole);
    // Read once, here, so the menu bar must already sit in its window: a bar without a parent
    // would return itself.
    QWidget* aboutWindow = menuBar.window();
    QObject::connect(about, &QAction::triggered, about, [aboutWindow] {
        if (!hasAttachedSheet(aboutWindow)) {
            ReaderSheetTracker::forWindow(aboutWindow).present(new ReaderAboutDialog);
        }
    });
    application->addSeparator();
    QAction* quit = addItem(application, u"&Quit Orrisweave"_s, u"quit"_s, QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Queued, so the application quits from the event loop after the menu has finished handling
    // the click.
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    QMenu* channels = menuBar.addMenu(u"&Channels"_s);
    channels->setObjectName(ReaderMenuNames::channelsMenu);
    QObject::connect(addItem(channels, u"&Add Channel\u2026"_s, ReaderMenuNames::addChannel,
                             QKeySequence(Qt::CTRL | Qt::Key_N)),
                     &QAction::triggered, &controller, &ChannelManagementController::addChannel);
    QObject::connect(addItem(channels, u"Re&move Channel\u2026"_s, ReaderMenuNames::removeChannel),
                     &QAction::triggered, &controller, &ChannelManagementController::deleteChannel);
    channels->addSeparator();
    // This item and the next are left unconnected: wireChannelsMenu() finds them by name and sends
    // them to the manager.
    addItem(channels, u"&Refresh Channel"_s, ReaderMenuNames::refreshChannel,
            QKeySequence(Qt::CTRL | Qt::Key_R));
    addItem(channels, u"Refresh A&ll Channels"_s, ReaderMenuNames::refreshAllChannels,
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));

    QMenu* window = menuBar.addMenu(u"&Window"_s);
    window->setObjectName(ReaderMenuNames::windowMenu);
    QWidget* mainWindow = menuBar.window();
    QObject::connect(
        addItem(window, u"&Minimize"_s, u"minimize"_s, QKeySequence(Qt::CTRL | Qt::Key_M)),
        &QAction::triggered, mainWindow, &QWidget::showMinimized);
}

void buildNavigateMenu(QMenuBar& menuBar, ChannelManager& manager) {
    QMenu* navigate = findTopLevelMenu(menuBar, ReaderMenuNames::navigationMenu);
    if (navigate) {
        // Deletes the old items together with their connections, so refilling doubles nothing. The
        // menu itself keeps its place and its aboutToShow handler, which is why
        // validateWhenShown() runs only for a new menu.
        navigate->clear();
    } else {
        // Inserting a menu into a bar does not transfer ownership, so the bar is made its parent
        // here.
        navigate = new QMenu(u"&Navigate"_s, &menuBar);
        navigate->setObjectName(ReaderMenuNames::navigationMenu);
        // Before the Window menu; without one, before the first item that has no submenu (the
        // two absent menus are the same), or last.
        QMenu* windows = findTopLevelMenu(menuBar, ReaderMenuNames::windowMenu);
        QAction* before = nullptr;
        const auto actions = menuBar.actions();
        for (QAction* action : actions) {
            if (action->menu() == windows) {
                before = action;
                break;
            }
        }
        menuBar.insertMenu(before, navigate);
        validateWhenShown(
            navigate, manager,
            {{ReaderMenuNames::navigateBack, ChannelManager::MenuAction::goBack},
             {ReaderMenuNames::navigateForward, ChannelManager::MenuAction::goForward},
             {ReaderMenuNames::navigateEnclosing,
              ChannelManager::MenuAction::goToEnclosingCollection}});
    }
    QObject::connect(addItem(navigate, u"&Back"_s, ReaderMenuNames::navigateBack,
                             QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)),
                     &QAction::triggered, &manager, &ChannelManager::navigateBack);
    QObject::connect(addItem(navigate, u"&Forward"_s, ReaderMenuNames::navigateForward,
                             QKeySequence(Qt::CTRL | Qt::Key_BracketRight)),
                     &QAction::triggered, &manager, &ChannelManager::navigateForward);
    QObject::connect(addItem(navigate, u"&Enclosing Collection"_s,
                             ReaderMenuNames::navigateEnclosing,
                             QKeySequence(Qt::CTRL | Qt::Key_Up)),
                     &QAction::triggered, &manager, &ChannelManager::navigateToEnclosingCollection);
}

void wireChannelsMenu(QMenuBar& menuBar, ChannelManager& manager,
                      ChannelManagementController& controller) {
    QMenu* channels = findTopLevelMenu(menuBar, ReaderMenuNames::channelsMenu);
    const auto actions = menuBar.actions();
    for (QAction* action : actions) {
        if (channels != nullptr) {
            break;
        }
        // Fallback for a menu without the expected object name: the title is compared as shown, so
        // "&Channels" matches. An entry of that title with no submenu leaves the pointer null and
        // the search goes on.
        if (shownMenuText(action->text()) == u"Channels") {
            channels = action->menu();
        }
    }
    if (!channels) {
        return;
    }
    if (!findItem(*channels, ReaderMenuNames::browseChannels)) {
        auto* browse = new QAction(u"&Browse Channels"_s, channels);
        browse->setObjectName(ReaderMenuNames::browseChannels);
        const QList<QAction*> items = channels->actions();
        // With a null position insertAction() appends, which covers an empty menu, where first()
        // would not be valid.
        channels->insertAction(items.isEmpty() ? nullptr : items.first(), browse);
        QObject::connect(browse, &QAction::triggered, &controller,
                         &ChannelManagementController::browseChannels);
    }
    // The unique connection keeps a repeated call with the same manager from refreshing twice per
    // click. Qt can detect the duplicate because the receiver's slot is a member function.
    if (QAction* refresh = findItem(*channels, ReaderMenuNames::refreshChannel)) {
        QObject::connect(refresh, &QAction::triggered, &manager, &ChannelManager::refreshChannel,
                         Qt::UniqueConnection);
    }
    if (QAction* refreshAll = findItem(*channels, ReaderMenuNames::refreshAllChannels)) {
        QObject::connect(refreshAll, &QAction::triggered, &manager,
                         &ChannelManager::refreshAllChannels, Qt::UniqueConnection);
    }
    // validateWhenShown() connects a lambda, which Qt cannot check for duplicates, so a property
    // on the menu records that it is done. Without it each further call would add another handler.
    if (!channels->property("reader-validated").toBool()) {
        channels->setProperty("reader-validated", true);
        validateWhenShown(
            channels, manager,
            {{ReaderMenuNames::refreshChannel, ChannelManager::MenuAction::refreshChannel},
             {ReaderMenuNames::refreshAllChannels,
              ChannelManager::MenuAction::refreshAllChannels}});
    }
}

} // namespace orrisweave
