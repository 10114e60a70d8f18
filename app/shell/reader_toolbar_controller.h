#pragma once

#include "app/shell/reader_line_label.h"
#include "app/shell/reader_toolbar_items.h"
#include "app/shell/reader_toolbar_sources.h"

#include <QHash>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSplitter>
#include <QString>
#include <QStringList>
#include <QToolBar>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;
class QWidgetAction;

namespace orrisweave {

class ChannelManager;
class ChannelSearchSession;

// The reader window's one toolbar: an icon-only, fixed tool bar whose items follow the sidebar
// selection and the kind of the shown view, a title and subtitle standing in for the window's,
// the search field of Search views, and the Downloads and Pins buttons. It reads everything
// from the channel manager and from the sources the interfaces above the shell implement, and
// redraws when they announce changes. Every item is disabled while a sheet is up on the window.
//
// Items with a widget of their own (the Downloads and Pins buttons, the search field, the
// spaces, the title) are actions the controller owns and puts back into the tool bar, never
// makes again, so their state survives every change of the item list. Main thread only.
class ReaderToolbarController final : public QObject {
    Q_OBJECT

public:
    // `window` gets the tool bar; `splitView` holds the sidebar first. `addChannel` opens the
    // add-Channel sheet; without one "reader-add-channel" stays disabled. `content`, `downloads`
    // and `activity` may be null; the latter two must outlive the controller.
    ReaderToolbarController(QMainWindow* window, QSplitter* splitView, ChannelManager& manager,
                            std::function<void()> addChannel, ReaderToolbarContent* content,
                            ReaderToolbarDownloads* downloads,
                            ReaderToolbarDownloadActivity* activity, QObject* parent = nullptr);
    ~ReaderToolbarController() override;

    ReaderToolbarController(const ReaderToolbarController&) = delete;
    ReaderToolbarController& operator=(const ReaderToolbarController&) = delete;

    QToolBar* toolbar() const { return toolbar_; }
    // The identifiers of the items in the tool bar, in order.
    QStringList itemIdentifiers() const;
    // The item in the tool bar with that identifier, or null.
    QAction* item(const QString& identifier) const;
    // The items the tool bar should show now.
    QStringList defaultItemIdentifiers() const;
    // A new or kept item for the identifier; null for an identifier the tool bar does not know.
    QAction* makeToolbarItem(const QString& identifier);
    bool isToolbarItemEnabled(const QString& identifier) const;

    QToolButton* downloadsButton() const { return downloadsButton_; }
    QToolButton* mapPinsButton() const { return mapPinsButton_; }
    QLineEdit* searchField() const { return searchField_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* subtitleLabel() const { return subtitleLabel_; }

    // Brings the search field, the titles, the items and their enabling up to date.
    void presentReadingContext();
    void presentDownloadsState();
    void presentMapState();
    // Closes the Downloads list and the map's pin panel (before the controller is replaced).
    void closePopovers();

    // The items' actions.
    void addChannel();
    void goBack();
    void goForward();
    void pageDirectory(ReaderPageDirection direction);
    void previousDirectoryPage();
    void nextDirectoryPage();
    void addDirectoryChannel();
    void changePublicationTextSize(ReaderTextSizeStep step);
    void decreasePublicationText();
    void increasePublicationText();
    void submitSearch();
    void toggleDownloads();
    void toggleMapPins();
    void showAllMapPins();
    void resetMapView();
    void toggleSidebar();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPersistentWidgets();
    QAction* makePlainItem(const QString& identifier, const QString& label, const QString& symbol,
                           void (ReaderToolbarController::*action)());
    QWidgetAction* persistentAction(const QString& identifier, QWidget* widget);
    void applyToolbarItems();
    void placeTitle();
    QList<QAction*> itemActions() const;
    void insertItem(QAction* item, qsizetype position);
    void removeItem(QAction* item);
    void validateItems(const QSet<QString>& identifiers = {});
    void updateSeparatorWidth();
    void hookContentSources();
    void hookDownloads();

    bool sheetIsUp() const;
    std::optional<ChannelViewKind> currentViewKind() const;
    ContentInterface* madeInterface(const ContentInterfaceKind& kind) const;
    ReaderToolbarDirectory* directory() const;
    ReaderToolbarMap* contentMap() const;
    ReaderToolbarMap* currentMap() const;
    ReaderToolbarArticleText* currentArticleReader() const;
    bool isPublicationTextSizeEnabled() const;
    bool isDirectoryItemEnabled(const QString& identifier) const;
    bool isNavigationItemEnabled(const QString& identifier) const;
    bool isMapItemEnabled(const QString& identifier) const;

    QPointer<QMainWindow> window_;
    QPointer<QSplitter> splitView_;
    ChannelManager& manager_;
    std::function<void()> addChannel_;
    QPointer<ReaderToolbarContent> content_;
    ReaderToolbarDownloads* downloads_;
    ReaderToolbarDownloadActivity* activity_;
    std::shared_ptr<ChannelSearchSession> searchSession_;

    QPointer<QToolBar> toolbar_;
    QToolButton* downloadsButton_ = nullptr;
    QToolButton* mapPinsButton_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QWidget* separatorSpacer_ = nullptr;
    ReaderLineLabel* titleLabel_ = nullptr;
    ReaderLineLabel* subtitleLabel_ = nullptr;
    // The kept items, by identifier, and the title between the leading items and the space.
    QHash<QString, QWidgetAction*> persistentItems_;
    QWidgetAction* titleAction_ = nullptr;
    // Interface sources whose handler points here already.
    QSet<const void*> hookedSources_;
};

} // namespace orrisweave
