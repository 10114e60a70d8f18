#pragma once

#include <QString>
#include <functional>

class QMenu;
class QMenuBar;

namespace orrisweave {

class ChannelManagementController;
class ChannelManager;

// Menus and items are found again by object name, so that building them twice changes nothing.
namespace ReaderMenuNames {
inline const QString applicationMenu = QStringLiteral("reader-application-menu");
inline const QString channelsMenu = QStringLiteral("reader-channels-menu");
inline const QString windowMenu = QStringLiteral("reader-window-menu");
inline const QString navigationMenu = QStringLiteral("reader-navigation-menu");
inline const QString syncAccount = QStringLiteral("sync-account");
inline const QString about = QStringLiteral("about");
inline const QString addChannel = QStringLiteral("add-channel");
inline const QString removeChannel = QStringLiteral("remove-channel");
inline const QString browseChannels = QStringLiteral("browse-channels");
inline const QString refreshChannel = QStringLiteral("refresh-channel");
inline const QString refreshAllChannels = QStringLiteral("refresh-all-channels");
inline const QString navigateBack = QStringLiteral("reader-navigate-back");
inline const QString navigateForward = QStringLiteral("reader-navigate-forward");
inline const QString navigateEnclosing = QStringLiteral("reader-navigate-enclosing-collection");
} // namespace ReaderMenuNames

// Menu titles and items carry mnemonics (Alt+O opens the application menu, Alt+C "Channels")
// that differ within each menu and along the menu bar.
//
// The main menu as the application starts with it: the application menu (Sync Account…, About
// Orrisweave, Quit), the "Channels" menu (add, remove, refresh one, refresh all; the add and
// remove items go to the management controller) and the "Window" menu. Start-up adds the rest.
// `showSyncAccount` opens the sync account dialog; none leaves its item disabled.
void buildReaderMainMenu(QMenuBar& menuBar, ChannelManagementController& controller,
                         std::function<void()> showSyncAccount);

// The text a menu or button shows for `text`: without the "&" that marks its mnemonic ("&&"
// shows "&").
QString shownMenuText(const QString& text);

// The top-level menu with that object name, or none.
QMenu* findTopLevelMenu(const QMenuBar& menuBar, const QString& objectName);

// The "Navigate" menu with Back (Ctrl+[), Forward (Ctrl+]) and Enclosing Collection (Ctrl+Up),
// sent to the manager. An existing one is emptied and filled again in place; a new one goes
// before the Window menu (or, without one, before the first item without a submenu, or last).
void buildNavigateMenu(QMenuBar& menuBar, ChannelManager& manager);

// Completes the "Channels" menu: "Browse Channels" first unless it has one, and its refresh
// items sent to the manager.
void wireChannelsMenu(QMenuBar& menuBar, ChannelManager& manager,
                      ChannelManagementController& controller);

} // namespace orrisweave
