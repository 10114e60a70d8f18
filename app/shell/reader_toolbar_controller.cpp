/*
 * Builds the reader window's tool bar and keeps its items, titles and enabled states in step with
 * the reading context, the downloads and the content area. A change of reading state or of the
 * content's interfaces leads to presentReadingContext, which takes up the search session, sets the
 * titles, brings the items to the wanted list and then validates them. Custom widgets sit in
 * actions made once and reused, while plain buttons are made and deleted as the list changes.
 * Sources are looked up anew at each use, and their handlers ignore a source that has since been
 * replaced.
 */
#include "app/shell/reader_toolbar_controller.h"

#include "app/management/channel_manager.h"
#include "app/shell/accessible_text_change.h"
#include "app/shell/downloads_button_icon.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_line_label.h"
#include "app/shell/reader_sheets.h"
#include "app/shell/reader_symbol_icon.h"
#include "app/shell/reader_text_line.h"
#include "core/model/notification_center.h"
#include "core/network/search_session.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>
#include <array>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

// The field is 280 pixels wide where the tool bar has room, never narrower than 180 or wider
// than 400, and its text keeps 6 pixels from either side.
class ToolbarSearchField final : public QLineEdit {
public:
    explicit ToolbarSearchField(QWidget* parent = nullptr) : QLineEdit(parent) {
        setMinimumWidth(180);
        setMaximumWidth(400);
        setTextMargins(6, 0, 6, 0);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Replaces just the width; the height stays the line edit's own, and the Fixed vertical policy
    // holds it. The Preferred horizontal policy lets the layout go from 280 down to 180 or up to
    // 400.
    QSize sizeHint() const override { return {280, QLineEdit::sizeHint().height()}; }
};

// Built on the first call and shared afterwards. This set and the two below it choose the rule in
// isToolbarItemEnabled, and they limit validateItems to the buttons that a change in one source
// can affect.
const QSet<QString>& directoryItemSet() {
    static const QSet<QString> items{toolbar_item::directoryPrevious, toolbar_item::directoryNext,
                                     toolbar_item::directoryAdd};
    return items;
}

const QSet<QString>& mapItemSet() {
    static const QSet<QString> items{toolbar_item::mapShowAll, toolbar_item::mapResetView,
                                     toolbar_item::mapPins};
    return items;
}

const QSet<QString>& textSizeItemSet() {
    static const QSet<QString> items{toolbar_item::decreaseText, toolbar_item::increaseText};
    return items;
}

// Marks the tool bar's items apart from the title, which has no identifier.
const char* const itemProperty = "readerToolbarItem";

// The window title shows "[*]" as the placeholder of the modified mark; doubling every one makes
// it show as written.
QString windowTitleAsWritten(const QString& title) {
    QString escaped = title;
    // The replacement does not look again at text it has just put in, so each mark is doubled
    // once: "Draft [*]" becomes "Draft [*][*]", which the window shows as "Draft [*]".
    return escaped.replace(u"[*]"_s, u"[*][*]"_s);
}

// One line of the title block; more of the text is reachable by tool tip and assistive tools.
void showTitle(QLabel* label, const QString& text) {
    label->setText(text);
    setPlainToolTip(*label, text);
}

// The title over the subtitle. The block is always as high as the two lines, with a lone title
// in the middle, so the toolbar and the content under it do not move when a subtitle comes or
// goes. The heights come from the labels' own fonts: a title whose letters fall back to a font
// with taller lines changes nothing either.
class ToolbarTitleBlock final : public QWidget {
public:
    // The layout makes both labels children of the block, so the stored pointers last as long as
    // it does. The equal stretches centre whatever is visible: a hidden subtitle takes no room in
    // the layout, and its height is shared between them.
    ToolbarTitleBlock(QLabel* title, QLabel* subtitle) : title_(title), subtitle_(subtitle) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->setSpacing(0);
        layout->addStretch(1);
        layout->addWidget(title);
        layout->addWidget(subtitle);
        layout->addStretch(1);
    }

    // The layout leaves a hidden subtitle out of its own hint, so the height comes from
    // linesHeight instead. Both hints use it, which keeps the block from being squeezed below two
    // lines.
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), linesHeight()}; }
    QSize minimumSizeHint() const override {
        return {QWidget::minimumSizeHint().width(), linesHeight()};
    }

private:
    // A hidden label still answers minimumSizeHint, so lines of 18 and 16 pixels give 34 whether
    // or not the subtitle shows. The margins are the widget's own; the layout's vertical margins
    // and spacing are 0 and need no term here, but a change to them in the constructor would.
    int linesHeight() const {
        const QMargins margins = contentsMargins();
        return title_->minimumSizeHint().height() + subtitle_->minimumSizeHint().height() +
               margins.top() + margins.bottom();
    }

    QLabel* title_;
    QLabel* subtitle_;
};

} // namespace

// The window, split view, content, downloads and activity may each be null; the connections and
// updates that need them are then skipped. An empty `addChannel` leaves its item disabled.
ReaderToolbarController::ReaderToolbarController(
    QMainWindow* window, QSplitter* splitView, ChannelManager& manager,
    std::function<void()> addChannel, ReaderToolbarContent* content,
    ReaderToolbarDownloads* downloads, ReaderToolbarDownloadActivity* activity, QObject* parent)
    : QObject(parent), window_(window), splitView_(splitView), manager_(manager),
      addChannel_(std::move(addChannel)), content_(content), downloads_(downloads),
      activity_(activity) {
    // Has to come first: the presenting methods write to the search field, the labels and the
    // buttons without testing the pointers.
    buildPersistentWidgets();

    toolbar_ = new QToolBar(window);
    // QMainWindow matches tool bars by object name when it restores a saved state. A fresh UUID
    // for each controller means that no state saved earlier can match this tool bar.
    toolbar_->setObjectName(u"ReaderToolbar-"_s +
                            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    // Keeps a right click from reaching the main window, whose standard menu offers to hide tool
    // bars. Disabling the toggle action below stops it from being used for the same purpose
    // elsewhere.
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar_->toggleViewAction()->setEnabled(false);
    if (window) {
        window->addToolBar(Qt::TopToolBarArea, toolbar_);
        window->installEventFilter(this);
    }
    if (splitView) {
        // splitterMoved reports a moved handle, but not a sidebar that is shown, hidden or resized
        // by other means. The event filter on the sidebar covers those cases.
        connect(splitView, &QSplitter::splitterMoved, this,
                &ReaderToolbarController::updateSeparatorWidth);
        if (QWidget* sidebar = splitView->widget(0)) {
            sidebar->installEventFilter(this);
        }
    }

    presentReadingContext();
    hookDownloads();
    if (content_) {
        // An interface may be made after the context that needs it was presented, when its items
        // were disabled for want of a source. Hooking it and presenting again enables them.
        connect(content_, &ReaderToolbarContent::interfacesChanged, this, [this] {
            hookContentSources();
            presentReadingContext();
        });
        hookContentSources();
    }
    // Registered under `this`, the same key by which the destructor removes the observer.
    NotificationCenter::defaultCenter().observe(
        QString(ChannelManager::readingStateDidChangeNotification), &manager_, this,
        [this](const Notification&) { presentReadingContext(); });
}

ReaderToolbarController::~ReaderToolbarController() {
    // The notification observer and the two download handlers are cut off before anything is torn
    // down. The handlers given to content sources stay in place; they test a QPointer, which reads
    // null once the controller is gone.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (downloads_) {
        downloads_->setTransfersChangedHandler({});
    }
    if (activity_) {
        activity_->setVisibilityChangedHandler({});
    }
    if (toolbar_) {
        // Hands the kept widgets back to their actions, which delete them with the controller.
        toolbar_->clear();
        delete toolbar_;
    }
}

// ---- Building ----

void ReaderToolbarController::buildPersistentWidgets() {
    // The custom widgets start without a parent, and each goes to a QWidgetAction, which owns its
    // default widget. The plain member pointers therefore stay valid as long as those actions, on
    // or off the tool bar.
    downloadsButton_ = new QToolButton;
    downloadsButton_->setObjectName(u"reader-downloads-toggle"_s);
    downloadsButton_->setIcon(downloadsIcon());
    // The text beside the icon is the number of active transfers, written by presentDownloadsState
    // and empty when there are none.
    downloadsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    downloadsButton_->setCheckable(true);
    downloadsButton_->setAutoRaise(true);
    // clicked, unlike toggled, is not sent by setChecked, so presenting the state cannot start
    // another toggle. The Pins button below relies on the same difference.
    connect(downloadsButton_, &QToolButton::clicked, this,
            &ReaderToolbarController::toggleDownloads);
    // This text belongs to the action. The button has no default action, so its own text does not
    // follow it.
    persistentAction(toolbar_item::downloads, downloadsButton_)->setText(u"Downloads"_s);

    mapPinsButton_ = new QToolButton;
    mapPinsButton_->setObjectName(u"map-pins-toggle"_s);
    mapPinsButton_->setIcon(readerSymbolIcon(u"view-list"_s));
    mapPinsButton_->setText(u"Pins"_s);
    mapPinsButton_->setAccessibleName(u"Pins"_s);
    mapPinsButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    mapPinsButton_->setCheckable(true);
    mapPinsButton_->setAutoRaise(true);
    connect(mapPinsButton_, &QToolButton::clicked, this, &ReaderToolbarController::toggleMapPins);
    persistentAction(toolbar_item::mapPins, mapPinsButton_)->setText(u"Pins"_s);

    searchField_ = new ToolbarSearchField;
    searchField_->setObjectName(u"reader-search-input"_s);
    searchField_->setPlaceholderText(u"Search this Channel"_s);
    searchField_->setAccessibleName(u"Search this Channel"_s);
    // Only Return submits; leaving the field does not.
    connect(searchField_, &QLineEdit::returnPressed, this, &ReaderToolbarController::submitSearch);
    // textEdited, unlike textChanged, comes only from the user, so presenting a draft does not
    // write it back.
    connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // There is a session only while a search view is current; at other times typing changes
        // the field alone.
        if (searchSession_) {
            searchSession_->updateDraft(text);
        }
    });
    // The container, not the field, is the action's default widget, so the field can be centred at
    // its own height in whatever height the tool bar gives. Disabling the container disables the
    // field inside it.
    auto* searchContainer = new QWidget;
    auto* searchLayout = new QHBoxLayout(searchContainer);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->addWidget(searchField_, 0, Qt::AlignVCenter);
    persistentAction(toolbar_item::search, searchContainer)->setText(u"Search"_s);

    auto* flexibleSpace = new QWidget;
    flexibleSpace->setObjectName(toolbar_item::flexibleSpace);
    // Takes up the free width and so pushes the items after it to the far end. placeTitle also
    // uses this item as the anchor for the title.
    flexibleSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    persistentAction(toolbar_item::flexibleSpace, flexibleSpace);

    // Keeps the items after it to the right of the sidebar's divider.
    separatorSpacer_ = new QWidget;
    // Starts at 0; updateSeparatorWidth sets the real width once the spacer is on the tool bar and
    // the sidebar is visible.
    separatorSpacer_->setFixedWidth(0);
    persistentAction(toolbar_item::sidebarSeparator, separatorSpacer_);

    // One line each, shrinking to an ellipsis: a long title neither grows the toolbar nor
    // pushes the block into the overflow menu.
    titleLabel_ = new ReaderLineLabel;
    titleLabel_->setObjectName(u"reader-window-title"_s);
    titleLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont titleFont = titleLabel_->font();
    titleFont.setBold(true);
    titleLabel_->setFont(titleFont);
    subtitleLabel_ = new ReaderLineLabel;
    subtitleLabel_->setObjectName(u"reader-window-subtitle"_s);
    subtitleLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    subtitleLabel_->setForegroundRole(QPalette::PlaceholderText);
    auto* titleBlock = new ToolbarTitleBlock(titleLabel_, subtitleLabel_);
    titleBlock->setObjectName(u"reader-window-titles"_s);
    // Made without persistentAction on purpose of the item property: lacking it, the title is
    // skipped by itemActions, so applyToolbarItems neither counts nor removes it and placeTitle
    // alone moves it.
    titleAction_ = new QWidgetAction(this);
    titleAction_->setDefaultWidget(titleBlock);
}

// The map entry has two uses: makeToolbarItem finds the one action for the identifier there, and
// removeItem sees from it that the action must not be deleted. The action is a child of the
// controller and goes with it.
QWidgetAction* ReaderToolbarController::persistentAction(const QString& identifier,
                                                         QWidget* widget) {
    auto* action = new QWidgetAction(this);
    action->setObjectName(identifier);
    action->setProperty(itemProperty, true);
    action->setDefaultWidget(widget);
    persistentItems_.insert(identifier, action);
    return action;
}

// The controller is the parent, so a button still on the tool bar at the end is deleted with it;
// one taken off earlier is deleted by removeItem. The object name carries the identifier by which
// the other methods find the item.
QAction* ReaderToolbarController::makePlainItem(const QString& identifier, const QString& label,
                                                const QString& symbol,
                                                void (ReaderToolbarController::*action)()) {
    auto* item = new QAction(readerSymbolIcon(symbol), label, this);
    item->setObjectName(identifier);
    item->setProperty(itemProperty, true);
    item->setToolTip(label);
    connect(item, &QAction::triggered, this, action);
    return item;
}

// Returns the kept action for a custom item and a new one for a plain button, already enabled or
// disabled by the current rules. An unknown identifier gives null, and applyToolbarItems then
// leaves it out.
QAction* ReaderToolbarController::makeToolbarItem(const QString& identifier) {
    using C = ReaderToolbarController;
    if (QWidgetAction* kept = persistentItems_.value(identifier)) {
        return kept;
    }
    struct Plain {
        QString identifier;
        QString label;
        QString symbol;
        void (C::*action)();
    };
    // A new plain button needs a row here and a matching array size. Unless it may be used
    // whenever no sheet is up, it also needs a rule in isToolbarItemEnabled.
    static const std::array<Plain, 11> plainItems{{
        {toolbar_item::mapShowAll, u"Show All Pins"_s, u"zoom-fit-best"_s, &C::showAllMapPins},
        {toolbar_item::mapResetView, u"Reset View"_s, u"view-refresh"_s, &C::resetMapView},
        {toolbar_item::directoryPrevious, u"Previous Results"_s, u"go-previous"_s,
         &C::previousDirectoryPage},
        {toolbar_item::directoryNext, u"Next Results"_s, u"go-next"_s, &C::nextDirectoryPage},
        {toolbar_item::directoryAdd, u"Add Channel\u2026"_s, u"list-add"_s,
         &C::addDirectoryChannel},
        {toolbar_item::addChannel, u"Add Channel by URL\u2026"_s, u"list-add"_s, &C::addChannel},
        {toolbar_item::decreaseText, u"Decrease Text Size"_s, u"zoom-out"_s,
         &C::decreasePublicationText},
        {toolbar_item::increaseText, u"Increase Text Size"_s, u"zoom-in"_s,
         &C::increasePublicationText},
        {toolbar_item::back, u"Back"_s, u"go-previous"_s, &C::goBack},
        {toolbar_item::forward, u"Forward"_s, u"go-next"_s, &C::goForward},
        {toolbar_item::toggleSidebar, u"Toggle Sidebar"_s, u"view-sidebar"_s, &C::toggleSidebar},
    }};
    for (const Plain& plain : plainItems) {
        if (plain.identifier == identifier) {
            QAction* item = makePlainItem(identifier, plain.label, plain.symbol, plain.action);
            item->setEnabled(isToolbarItemEnabled(identifier));
            return item;
        }
    }
    return nullptr;
}

// ---- Item lists and reconciliation ----

QStringList ReaderToolbarController::defaultItemIdentifiers() const {
    // Only the kind of the selection and the kind of the view go into the place, not which channel
    // is selected. Without a selection, that field keeps its default.
    const std::optional<ChannelSidebarSelection>& selection = manager_.sidebarSelection();
    ReaderToolbarPlace place;
    if (selection) {
        place.selection = selection->kind();
    }
    place.viewKind = currentViewKind();
    return toolbarItemIdentifiers(place);
}

// Gives the items in tool bar order without the title. Positions in applyToolbarItems and
// insertItem count in this list, so behind the title they are one lower than in
// toolbar_->actions().
QList<QAction*> ReaderToolbarController::itemActions() const {
    QList<QAction*> items;
    if (!toolbar_) {
        return items;
    }
    const QList<QAction*> actions = toolbar_->actions();
    for (QAction* action : actions) {
        if (action->property(itemProperty).toBool()) {
            items.append(action);
        }
    }
    return items;
}

QStringList ReaderToolbarController::itemIdentifiers() const {
    QStringList identifiers;
    for (const QAction* action : itemActions()) {
        identifiers.append(action->objectName());
    }
    return identifiers;
}

// Searches the tool bar and not the kept actions, so null means that the item is not on the bar at
// present. The toggle methods use this to make sure that there is a button to attach a panel to.
QAction* ReaderToolbarController::item(const QString& identifier) const {
    for (QAction* action : itemActions()) {
        if (action->objectName() == identifier) {
            return action;
        }
    }
    return nullptr;
}

// `position` counts items without the title. At or past the end there is nothing to stand before,
// and insertAction with null appends.
void ReaderToolbarController::insertItem(QAction* item, qsizetype position) {
    const QList<QAction*> items = itemActions();
    QAction* before = position < items.size() ? items.at(position) : nullptr;
    toolbar_->insertAction(before, item);
    // For a plain action the tool bar makes the button itself, so its name has to be set after
    // insertion. Custom widgets keep the names they were built with.
    if (QWidget* button = toolbar_->widgetForAction(item);
        button && !persistentItems_.contains(item->objectName())) {
        button->setObjectName(item->objectName());
        // The tool bar leaves its buttons out of the focus chain; the keyboard reaches them here.
        button->setFocusPolicy(Qt::TabFocus);
    }
}

// A custom item only leaves the bar and can be put back later with its widget and contents. A
// plain button is not used again, since makeToolbarItem makes a new one.
void ReaderToolbarController::removeItem(QAction* item) {
    toolbar_->removeAction(item);
    if (!persistentItems_.contains(item->objectName())) {
        // An action may be running its own handler; it goes once that returns.
        item->deleteLater();
    }
}

// Changes the tool bar only where it differs from the wanted list, so a button already in its
// place keeps its widget and keyboard focus. Panels attached to buttons that are about to go are
// closed first, while the buttons still exist.
void ReaderToolbarController::applyToolbarItems() {
    const QStringList desired = defaultItemIdentifiers();
    if (!desired.contains(toolbar_item::downloads) && activity_) {
        activity_->closeActivity(ReaderActivityClosing::attachedPopup);
    }
    if (!desired.contains(toolbar_item::mapPins)) {
        // Asks contentMap because currentMap gives null as soon as another view is current, and
        // the panel could then not be reached.
        if (ReaderToolbarMap* map = contentMap(); map && map->mapToolbarState().pinsPanelShown) {
            map->setPinsPanelShown(false, nullptr);
        }
    }
    // A copy of the list, so removing actions from the tool bar does not disturb the loop.
    const QList<QAction*> present = itemActions();
    for (qsizetype index = present.size() - 1; index >= 0; --index) {
        if (!desired.contains(present.at(index)->objectName())) {
            removeItem(present.at(index));
        }
    }
    // After each step the items up to `position` match the wanted list. With back, forward, search
    // present and back, search, forward wanted, step 1 finds forward, takes search out and inserts
    // it before forward; step 2 then matches. Identifiers must be unique in the list, as a second
    // occurrence would pull the item from its first place.
    for (qsizetype position = 0; position < desired.size(); ++position) {
        const QString& identifier = desired.at(position);
        const QList<QAction*> items = itemActions();
        if (position < items.size() && items.at(position)->objectName() == identifier) {
            continue;
        }
        for (QAction* existing : items) {
            if (existing->objectName() == identifier) {
                removeItem(existing);
                break;
            }
        }
        if (QAction* made = makeToolbarItem(identifier)) {
            insertItem(made, position);
        }
    }
    // Runs after the loop because the title is placed by the final position of the flexible space.
    placeTitle();
    updateSeparatorWidth();
    presentDownloadsState();
}

// The title stands just before the flexible space, after the leading navigation items.
void ReaderToolbarController::placeTitle() {
    // Inserting an item can separate the title from the space. From back, title, space, inserting
    // forward before the space gives back, title, forward, space: the title is at 1 and the space
    // at 3, so the title is taken out and put in again before the space.
    const QList<QAction*> actions = toolbar_->actions();
    QAction* space = persistentItems_.value(toolbar_item::flexibleSpace);
    const qsizetype spaceIndex = actions.indexOf(space);
    const qsizetype titleIndex = actions.indexOf(titleAction_);
    if (titleIndex >= 0 && titleIndex + 1 == spaceIndex) {
        return;
    }
    if (titleIndex >= 0) {
        toolbar_->removeAction(titleAction_);
    }
    // The action for the space exists even while it is off the tool bar, so the index decides.
    // Without the space, the title goes to the end.
    toolbar_->insertAction(spaceIndex >= 0 ? space : nullptr, titleAction_);
}

void ReaderToolbarController::updateSeparatorWidth() {
    if (!separatorSpacer_ || window_.isNull() || !toolbar_) {
        return;
    }
    // The toolbar's window as a plain widget: this also runs while the main window is being
    // destroyed (its sidebar hides), when it is no longer a QMainWindow.
    QWidget* window = toolbar_->window();
    int width = 0;
    QWidget* sidebar = splitView_ ? splitView_->widget(0) : nullptr;
    // The parent shows whether the spacer is on the tool bar now. Off the bar it has no position
    // to measure, and the width stays 0.
    if (sidebar && sidebar->isVisible() && separatorSpacer_->parentWidget() == toolbar_) {
        // Both edges are mapped to the window, since the sidebar and the tool bar have different
        // coordinates. A divider at 240 and a spacer starting at 90 give 150; a spacer starting at
        // 260 would give -20, which becomes 0.
        const int divider = sidebar->mapTo(window, QPoint(sidebar->width(), 0)).x();
        const int start = separatorSpacer_->mapTo(window, QPoint(0, 0)).x();
        width = std::max(0, divider - start);
    }
    // This runs on many moves and resizes, so a width that already holds is not set again. The
    // minimum is compared too, as the actual width may match while the fixed width is still
    // another.
    if (separatorSpacer_->width() != width || separatorSpacer_->minimumWidth() != width) {
        separatorSpacer_->setFixedWidth(width);
    }
}

// ---- Presenting ----

void ReaderToolbarController::presentReadingContext() {
    // Starts from the manager's current state each time and keeps nothing from the last call, so
    // it can be run again whenever something may have changed.
    const std::optional<ChannelReadingContext> context = manager_.readingContext();
    if (context && readingViewKind(context) == ChannelViewKind::search) {
        searchSession_ = manager_.searchSession(*context);
    } else {
        searchSession_.reset();
    }
    // Without a session the field is emptied, so no text of an earlier search stays in it.
    searchField_->setText(searchSession_ ? searchSession_->draft() : QString());

    if (window_) {
        const ReaderWindowTitles titles = readerWindowTitles(manager_.sidebarSelection(), context,
                                                             manager_.channelHomeSnapshot());
        // Only the window title gives "[*]" a special meaning; the label below gets the title
        // unchanged.
        window_->setWindowTitle(windowTitleAsWritten(windowTitleLine(titles.title)));
        showTitle(titleLabel_, titles.title);
        showTitle(subtitleLabel_, titles.subtitle);
        subtitleLabel_->setVisible(!titles.subtitle.isEmpty());
        // The subtitle stands at the edge the title starts at, in whatever script it is written.
        subtitleLabel_->setEdge(textDirection(titles.title));
    }
    if (toolbar_) {
        applyToolbarItems();
    }
    // Items that stayed on the tool bar still carry the enabled flags of the previous context, so
    // all of them are checked after the list is in place.
    validateItems();
    presentMapState();
}

void ReaderToolbarController::presentDownloadsState() {
    const int count = downloads_ ? downloads_->activeTransferCount() : 0;
    const bool shown = activity_ && activity_->activityVisibility().shown();
    // Marking comes before the failures are counted, so with the list open the count read below
    // already takes it into account.
    if (shown && downloads_) {
        downloads_->markTransfersSeen();
    }
    // A failure shows on the button until the list has been seen.
    const int failed = downloads_ ? downloads_->unseenFailureCount() : 0;
    const QString countText = QString::number(count);
    downloadsButton_->setText(count >= 1 ? countText : QString());
    downloadsButton_->setChecked(shown);
    downloadsButton_->setIcon(failed >= 1 ? failedDownloadsIcon() : downloadsIcon());
    // Two active and one failed transfer give the button text "2", the name "Downloads, 2 active,
    // 1 failed" and, while the list is closed, the tool tip "Show Downloads, 2 active, 1 failed".
    QString label = count >= 1 ? u"Downloads, "_s + countText + u" active"_s : u"Downloads"_s;
    if (failed >= 1) {
        label += u", "_s + QString::number(failed) + u" failed"_s;
    }
    changeAccessibleName(*downloadsButton_, label);
    downloadsButton_->setToolTip((shown ? u"Hide "_s : u"Show "_s) + label);
    // The width changes with the count, so the layout has to ask for the button's size again.
    downloadsButton_->updateGeometry();
}

void ReaderToolbarController::presentMapState() {
    // Null outside the map view, which leaves the button unchecked even if a map exists in the
    // content area.
    ReaderToolbarMap* map = currentMap();
    const bool shown = map && map->mapToolbarState().pinsPanelShown;
    mapPinsButton_->setChecked(shown);
    mapPinsButton_->setToolTip(shown ? u"Hide Pins"_s : u"Show Pins"_s);
    validateItems(mapItemSet());
}

// Sets each item's enabled flag from the rule; only `identifiers` when given. While a sheet is
// up every item is disabled, the custom ones and "reader-add-channel" too.
void ReaderToolbarController::validateItems(const QSet<QString>& identifiers) {
    for (QAction* action : itemActions()) {
        const QString identifier = action->objectName();
        if (!identifiers.isEmpty() && !identifiers.contains(identifier)) {
            continue;
        }
        action->setEnabled(isToolbarItemEnabled(identifier));
        // A custom item's widget takes the same state as its action. The title is not an item, so
        // it stays as it is while a sheet is up.
        if (auto* kept = qobject_cast<QWidgetAction*>(action)) {
            if (QWidget* widget = kept->defaultWidget()) {
                widget->setEnabled(action->isEnabled());
            }
        }
    }
}

void ReaderToolbarController::closePopovers() {
    if (activity_) {
        activity_->closeActivity(ReaderActivityClosing::everything);
    }
    // Uses contentMap so that an open panel is closed whichever view is current.
    if (ReaderToolbarMap* map = contentMap(); map && map->mapToolbarState().pinsPanelShown) {
        map->setPinsPanelShown(false, nullptr);
    }
}

// ---- Enabling ----

bool ReaderToolbarController::sheetIsUp() const {
    return window_ && hasAttachedSheet(window_);
}

bool ReaderToolbarController::isToolbarItemEnabled(const QString& identifier) const {
    // Tested before the other rules, so a sheet overrides them all. Identifiers without a rule of
    // their own, such as search, downloads and the sidebar toggle, reach the end and are enabled.
    if (sheetIsUp()) {
        return false;
    }
    if (mapItemSet().contains(identifier)) {
        return isMapItemEnabled(identifier);
    }
    if (textSizeItemSet().contains(identifier)) {
        return isPublicationTextSizeEnabled();
    }
    if (directoryItemSet().contains(identifier)) {
        return isDirectoryItemEnabled(identifier);
    }
    if (identifier == toolbar_item::back || identifier == toolbar_item::forward) {
        return isNavigationItemEnabled(identifier);
    }
    if (identifier == toolbar_item::addChannel) {
        return static_cast<bool>(addChannel_);
    }
    return true;
}

bool ReaderToolbarController::isMapItemEnabled(const QString& identifier) const {
    const ReaderToolbarMap* map = currentMap();
    if (!map) {
        return false;
    }
    const ReaderMapToolbarState state = map->mapToolbarState();
    // Showing all pins needs pins and a map that is not suspended, while the other two map items
    // need only the presentation. showAllMapPins tests the same three conditions, so change both
    // together.
    if (identifier == toolbar_item::mapShowAll) {
        return !state.suspended && state.showsPresentation && state.hasPins;
    }
    return state.showsPresentation;
}

bool ReaderToolbarController::isDirectoryItemEnabled(const QString& identifier) const {
    const ReaderToolbarDirectory* source = directory();
    // The directory interface can exist while something else is showing, so finding it is not
    // enough and the manager is asked as well.
    if (!manager_.isShowingDirectory() || !source) {
        return false;
    }
    const ReaderDirectoryToolbarState state = source->directoryToolbarState();
    if (identifier == toolbar_item::directoryPrevious) {
        return state.canGoPrevious;
    }
    if (identifier == toolbar_item::directoryNext) {
        return state.canGoNext;
    }
    // Reached by whatever is left of directoryItemSet, at present only directoryAdd. An identifier
    // added to that set needs its own branch above.
    return state.canAddChannel;
}

bool ReaderToolbarController::isNavigationItemEnabled(const QString& identifier) const {
    const ChannelNavigationCoordinator* navigation = manager_.navigation();
    if (manager_.isShowingWelcomeOrDirectory() || !navigation) {
        return false;
    }
    const ChannelNavigationState state = navigation->state();
    return identifier == toolbar_item::back ? state.canGoBack() : state.canGoForward();
}

bool ReaderToolbarController::isPublicationTextSizeEnabled() const {
    // Tested here as well because changePublicationTextSize calls this method directly, without
    // passing through isToolbarItemEnabled.
    if (sheetIsUp()) {
        return false;
    }
    const ReaderToolbarArticleText* reader = currentArticleReader();
    return reader && reader->hasSelectedArticle();
}

// ---- Sources ----

std::optional<ChannelViewKind> ReaderToolbarController::currentViewKind() const {
    return readingViewKind(manager_.readingContext());
}

ContentInterface* ReaderToolbarController::madeInterface(const ContentInterfaceKind& kind) const {
    return content_ ? content_->madeInterface(kind) : nullptr;
}

ReaderToolbarDirectory* ReaderToolbarController::directory() const {
    // A dynamic_cast of null is null, so a missing content area, a missing interface and an
    // interface without this role all give the same result, and callers need one test.
    return dynamic_cast<ReaderToolbarDirectory*>(madeInterface(ContentPage::directory));
}

// Finds the map whichever view is current, which is what closing its panel needs. currentMap below
// adds the test for the map view and serves the commands and the enabled states.
ReaderToolbarMap* ReaderToolbarController::contentMap() const {
    return dynamic_cast<ReaderToolbarMap*>(madeInterface(ChannelViewKind::map));
}

ReaderToolbarMap* ReaderToolbarController::currentMap() const {
    return currentViewKind() == ChannelViewKind::map ? contentMap() : nullptr;
}

ReaderToolbarArticleText* ReaderToolbarController::currentArticleReader() const {
    const std::optional<ChannelViewKind> kind = currentViewKind();
    // An empty kind differs from both values and so returns here too; `*kind` below therefore has
    // a value.
    if (kind != ChannelViewKind::publication && kind != ChannelViewKind::contentPage) {
        return nullptr;
    }
    return dynamic_cast<ReaderToolbarArticleText*>(madeInterface(*kind));
}

// Points the handlers of the sources the content area made since the last time here. Each
// source is hooked once, so a handler is never replaced while it runs.
void ReaderToolbarController::hookContentSources() {
    // The handlers are kept by the sources and may be called after the controller is gone, so they
    // hold a QPointer and test it first.
    const QPointer<ReaderToolbarController> self(this);
    if (ReaderToolbarDirectory* source = directory(); source && !hookedSources_.contains(source)) {
        hookedSources_.insert(source);
        source->setDirectoryStateHandler([self, source] {
            // A source that has been replaced may still report a change; only the present one may
            // affect the buttons.
            if (self && self->directory() == source) {
                self->validateItems(directoryItemSet());
            }
        });
    }
    if (ReaderToolbarMap* map = contentMap(); map && !hookedSources_.contains(map)) {
        hookedSources_.insert(map);
        map->setMapToolbarHandler([self, map](ReaderMapToolbarEvent event) {
            if (!self) {
                return;
            }
            // A state change from a map that has been replaced fails this test and matches nothing
            // further down, so it has no effect.
            if (event == ReaderMapToolbarEvent::stateChanged && self->contentMap() == map) {
                self->presentMapState();
                return;
            }
            QAction* pins = self->item(toolbar_item::mapPins);
            // The panel opens only for the map on view, with no sheet up and with a Pins button on
            // the tool bar to attach it to.
            if (event == ReaderMapToolbarEvent::panelRequested && self->currentMap() == map &&
                !self->sheetIsUp() && pins) {
                map->setPinsPanelShown(true, self->toolbar_->widgetForAction(pins));
            }
        });
    }
    // Both readers are hooked, but a change of selection counts only for the one whose view is
    // current when it arrives.
    for (const ChannelViewKind kind :
         {ChannelViewKind::publication, ChannelViewKind::contentPage}) {
        auto* reader = dynamic_cast<ReaderToolbarArticleText*>(madeInterface(kind));
        if (!reader || hookedSources_.contains(reader)) {
            continue;
        }
        hookedSources_.insert(reader);
        reader->setArticleSelectionHandler([self, reader] {
            if (self && self->currentArticleReader() == reader) {
                self->validateItems(textSizeItemSet());
            }
        });
    }
}

void ReaderToolbarController::hookDownloads() {
    const QPointer<ReaderToolbarController> self(this);
    // One handler serves both sources, because the button combines the transfer counts with
    // whether the list is open.
    const auto present = [self] {
        if (self) {
            self->presentDownloadsState();
        }
    };
    if (downloads_) {
        downloads_->setTransfersChangedHandler(present);
    }
    if (activity_) {
        activity_->setVisibilityChangedHandler(present);
    }
    presentDownloadsState();
}

// ---- Actions ----

void ReaderToolbarController::goBack() {
    manager_.navigateBack();
}

void ReaderToolbarController::goForward() {
    manager_.navigateForward();
}

void ReaderToolbarController::pageDirectory(ReaderPageDirection direction) {
    // Looked up at the click, since the source may have gone after the button was last validated.
    if (ReaderToolbarDirectory* source = directory()) {
        source->loadAdjacentDirectoryPage(direction);
    }
}

void ReaderToolbarController::previousDirectoryPage() {
    pageDirectory(ReaderPageDirection::previous);
}

void ReaderToolbarController::nextDirectoryPage() {
    pageDirectory(ReaderPageDirection::next);
}

void ReaderToolbarController::addDirectoryChannel() {
    if (ReaderToolbarDirectory* source = directory()) {
        source->addSelectedDirectoryChannel();
    }
}

void ReaderToolbarController::addChannel() {
    // The sheet is tested again at the call, as the enabled flags follow window events and can lag
    // behind.
    if (addChannel_ && !sheetIsUp()) {
        addChannel_();
    }
}

void ReaderToolbarController::changePublicationTextSize(ReaderTextSizeStep step) {
    // The same rule that enables the two buttons, applied again in case the article or the view
    // has changed since.
    if (!isPublicationTextSizeEnabled()) {
        return;
    }
    if (ReaderToolbarArticleText* reader = currentArticleReader()) {
        reader->changeArticleTextSize(step);
    }
}

void ReaderToolbarController::decreasePublicationText() {
    changePublicationTextSize(ReaderTextSizeStep::smaller);
}

void ReaderToolbarController::increasePublicationText() {
    changePublicationTextSize(ReaderTextSizeStep::larger);
}

void ReaderToolbarController::submitSearch() {
    if (searchSession_) {
        // The session may be replaced while it announces its change.
        const std::shared_ptr<ChannelSearchSession> session = searchSession_;
        // presentReadingContext can reassign searchSession_ during this call; the local pointer
        // keeps the session alive until search returns.
        session->search(searchField_->text());
    }
}

void ReaderToolbarController::toggleDownloads() {
    QAction* downloads = item(toolbar_item::downloads);
    if (!sheetIsUp() && downloads && activity_) {
        activity_->toggleActivity(toolbar_->widgetForAction(downloads));
    }
    // A click flips the button by itself; the activity's own state decides.
    presentDownloadsState();
}

void ReaderToolbarController::toggleMapPins() {
    QAction* pins = item(toolbar_item::mapPins);
    if (!sheetIsUp() && pins) {
        if (ReaderToolbarMap* map = currentMap()) {
            const bool shown = map->mapToolbarState().pinsPanelShown;
            map->setPinsPanelShown(!shown, toolbar_->widgetForAction(pins));
        }
    }
    // Also runs when nothing was toggled, to undo the check mark that the click itself has set.
    presentMapState();
}

void ReaderToolbarController::showAllMapPins() {
    ReaderToolbarMap* map = currentMap();
    if (sheetIsUp() || !map) {
        return;
    }
    // Reads the state afresh, because the map may have lost its pins or been suspended since the
    // item was validated.
    const ReaderMapToolbarState state = map->mapToolbarState();
    if (!state.suspended && state.showsPresentation && state.hasPins) {
        map->performMapCommand(ReaderMapCommand::showAllPins);
    }
}

void ReaderToolbarController::resetMapView() {
    ReaderToolbarMap* map = currentMap();
    if (!sheetIsUp() && map && map->mapToolbarState().showsPresentation) {
        map->performMapCommand(ReaderMapCommand::resetView);
    }
}

void ReaderToolbarController::toggleSidebar() {
    QWidget* sidebar = splitView_ ? splitView_->widget(0) : nullptr;
    if (sidebar && !sheetIsUp()) {
        // Showing or hiding the sidebar sends it an event that eventFilter sees, and the spacer's
        // width is updated from there.
        sidebar->setVisible(!sidebar->isVisible());
    }
}

// ---- Events ----

bool ReaderToolbarController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowBlocked:
    case QEvent::WindowUnblocked:
        // A sheet opened or closed on the window.
        // The sheet may not count as shown yet while it is being opened: look again once the
        // opening is over.
        if (watched == window_) {
            validateItems();
            QMetaObject::invokeMethod(
                this, [this] { validateItems(); }, Qt::QueuedConnection);
        }
        break;
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
        // Serves the window and the sidebar alike, since a change in either can move the divider
        // relative to the tool bar.
        updateSeparatorWidth();
        break;
    default:
        break;
    }
    // The events are only observed: the base class returns false, so the window and the sidebar
    // still handle them.
    return QObject::eventFilter(watched, event);
}

} // namespace orrisweave
