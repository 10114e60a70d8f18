/*
 * Ties a ChannelManager to the sidebar outline in both directions. Notifications from the manager
 * rebuild the items or refresh the rows on screen; selections, disclosures and drops by the user
 * travel back to it, selections by way of handOver_. Items are matched by id and reused across
 * rebuilds, and channelItems_ points into them without owning them. The controller's own changes
 * also raise the outline's signals, so restoring_, disclosureDepth_ and handOver_.isSelecting()
 * mark them and the handlers then do not send them back. Facts shared by many rows are gathered on
 * first use and dropped when a layout pass starts.
 */
#include "app/shell/sidebar_view_controller.h"

#include "app/management/channel_manager.h"
#include "app/management/error_description.h"
#include "app/shell/accessible_text_change.h"
#include "app/shell/sidebar_cell_view.h"
#include "app/shell/sidebar_model.h"
#include "app/shell/sidebar_outline_view.h"
#include "core/model/notification_center.h"

#include <QItemSelectionModel>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

using ItemPointer = std::shared_ptr<SidebarItem>;

// Returns a copy of the value, or nullopt when the key is missing, so a missing entry can be told
// apart from a default value.
template <typename Value>
std::optional<Value> entry(const QHash<QUuid, Value>& table, const QUuid& key) {
    const auto found = table.constFind(key);
    return found == table.cend() ? std::nullopt : std::optional(*found);
}

ItemPointer newItem(SidebarItem::Kind kind) {
    auto item = std::make_shared<SidebarItem>();
    item->kind = kind;
    return item;
}

} // namespace

// The closures given to handOver_ capture this and read the other members when they run. The model
// is a child of this object, and the outline becomes one when it is added to the layout.
SidebarViewController::SidebarViewController(QWidget* parent)
    : QWidget(parent), model_(new SidebarModel(this)), outlineView_(new SidebarOutlineView),
      handOver_([this](const ChannelSidebarSelection& choice) { handOver(choice); },
                ReaderSelectionHandOver<ChannelSidebarSelection>::Source{
                    [this] { return channelManager_ ? channelManager_->selectionGeneration() : 0; },
                    [this] { applyManagerSelection(); }}) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(outlineView_);
    outlineView_->setObjectName(u"sidebar-outline"_s);
    outlineView_->setAccessibleName(u"Channels and views"_s);
    outlineView_->setModel(model_);

    // The model describes a row through the same two functions that configureSidebarCell() uses,
    // so both give the same content for the same state. This can run outside a layout pass, for
    // example during a reset.
    model_->setDescriber([this](const SidebarItem& item, const QModelIndex& index) {
        return sidebarCellContent(sidebarRow(item, index));
    });
    model_->setDropHandler([this](const QUuid& channelID, int target) {
        return acceptSidebarDrop(channelID, target);
    });
    outlineView_->setPassHook([this] { facts_.reset(); });
    outlineView_->setCellConfigurer([this](SidebarCellView& cell, const QModelIndex& index) {
        configureSidebarCell(cell, index);
    });
    outlineView_->setButtonLabeller([this](QToolButton& button, const QModelIndex& index) {
        labelDisclosureButton(button, index);
    });
    outlineView_->setDisclosureHandler(
        [this](const QModelIndex& index) { toggleDisclosure(index); });
    outlineView_->setActivationHandler(
        [this](const QModelIndex& index) { selectSidebarItem(model_->itemAt(index)); });

    // setModel() gives the view a new selection model, so this connection has to come after it and
    // would have to be made again if the model were replaced.
    connect(outlineView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineSelectionDidChange(); });
    // A click on the row that is already selected changes no selection and so raises no
    // selectionChanged. This signal still comes, which lets the user choose that row again.
    connect(outlineView_, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { selectSidebarItem(model_->itemAt(index)); });
    // The tree also emits expanded and collapsed for changes made in code. storeExpansion() tells
    // those apart by restoring_.
    connect(outlineView_, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { storeExpansion(index, true); });
    connect(outlineView_, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { storeExpansion(index, false); });
}

SidebarViewController::~SidebarViewController() {
    // Observation ends before anything is torn down, so no notification can reach a controller
    // that is partly destroyed. Deleting a child widget also takes it off its parent's list, so
    // the base destructor does not delete the outline again.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The outline goes first: hiding it on the way out would otherwise fill its rows from a
    // controller that is half gone.
    delete outlineView_;
}

// Accepts null, which leaves the sidebar without Channels and without observations.
void SidebarViewController::setChannelManager(ChannelManager* manager) {
    channelManager_ = manager;
    observeChannelManager();
}

void SidebarViewController::observeChannelManager() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Drops what was observed for an earlier manager, so calling this again does not register the
    // handlers twice. channelItems_ is emptied before the model lets its items go, because it
    // holds bare pointers to them.
    center.removeObserver(this);
    channelItems_.clear();
    model_->resetItems({});
    if (!channelManager_) {
        return;
    }
    center.observe(QString(ChannelManager::channelsDidChangeNotification), channelManager_, this,
                   [this](const Notification&) { reloadChannels(); });
    center.observe(QString(ChannelManager::channelSelectionDidChangeNotification), channelManager_,
                   this, [this](const Notification&) { selectionChanged(); });
    center.observe(QString(ChannelManager::refreshStateDidChangeNotification), channelManager_,
                   this, [this](const Notification&) { refreshVisibleRows(); });
    // Notifications tell of later changes, so the first fill is done here.
    reloadChannels();
}

// ---- Rebuilding

void SidebarViewController::reloadChannels() {
    if (!channelManager_) {
        return;
    }
    // The reset, the expansion and the selection below all raise signals from the outline. While
    // this flag is set they are neither stored nor handed over, and the rollback restores it if
    // building the items throws.
    const QScopedValueRollback restoring(restoring_, true);
    // The previous rows stay alive until the outline has let go of them in the reset.
    const std::vector<ItemPointer> previous = model_->items();
    // buildSidebarItems() replaces the children of a reused Channel item in place, so holding the
    // items does not hold their old child rows. These copies do, until the method ends.
    std::vector<std::vector<ItemPointer>> previousChildren;
    previousChildren.reserve(previous.size());
    for (const ItemPointer& item : previous) {
        previousChildren.push_back(item->children);
    }
    // The model compares what each row says now with what it said.
    facts_.reset();
    model_->resetItems(buildSidebarItems());
    // Expansion has to be settled before the selection: selectionTarget() asks hasRow(), which
    // depends on it. A selected view gets its own row if its Channel is open and the Channel's row
    // if not.
    applyStoredExpansion();
    applyManagerSelection();
    refreshRows();
}

// An item whose id is still listed is updated in place and keeps its address; a new id gets a new
// item and a vanished one is left out. The order is the manager's. The model's items are expected
// to have their channel set, since it is read without a check.
std::vector<std::shared_ptr<SidebarItem>> SidebarViewController::buildSidebarItems() {
    QHash<QUuid, ItemPointer> previous;
    for (const ItemPointer& item : model_->items()) {
        previous.insert(item->channel->id, item);
    }
    std::vector<ItemPointer> items;
    QHash<QUuid, SidebarItem*> byID;
    for (const Channel& channel : channelManager_->channels()) {
        ItemPointer item = previous.value(channel.id);
        if (!item) {
            item = newItem(SidebarItem::Kind::channel);
        }
        // Set before the children are built, because channelChildren() reads the id from it. The
        // item's old children are still in place at that point, ready for reuse.
        item->channel = channel;
        item->children = channelChildren(*item);
        byID.insert(channel.id, item.get());
        items.push_back(std::move(item));
    }
    // Replaced in one step after the loop. The pointers stay good as long as the returned vector,
    // and then the model, holds the items.
    channelItems_ = std::move(byID);
    return items;
}

// Lists the views from viewLister_ if one is set, otherwise from the manager, and reuses the child
// items by view id. If listing throws, an installed Channel gets a single status row with the
// error text and another Channel gets no children. A later success drops the status row, because
// just view items are carried over.
std::vector<std::shared_ptr<SidebarItem>>
SidebarViewController::channelChildren(const SidebarItem& item) {
    const QUuid& channelID = item.channel->id;
    std::vector<ItemPointer> children;
    try {
        const std::vector<ChannelView> views =
            viewLister_ ? viewLister_(channelID) : channelManager_->sidebarViews(channelID);
        QHash<QUuid, ItemPointer> previous;
        for (const ItemPointer& child : item.children) {
            if (child->kind == SidebarItem::Kind::view) {
                previous.insert(child->view.id, child);
            }
        }
        children.reserve(views.size());
        for (const ChannelView& view : views) {
            ItemPointer child = previous.value(view.id);
            if (!child) {
                child = newItem(SidebarItem::Kind::view);
            }
            child->channelID = channelID;
            child->view = view;
            children.push_back(std::move(child));
        }
    } catch (...) {
        // A Channel known only from its membership has nothing to list yet.
        if (channelManager_->isChannelInstalled(channelID)) {
            ItemPointer status = newItem(SidebarItem::Kind::status);
            status->title = errorDescription(std::current_exception());
            children.push_back(std::move(status));
        }
    }
    return children;
}

// A Channel that the library does not list, or all of them when there is no library, is shown
// expanded. The caller must have restoring_ set, or these changes would be stored as if the user
// had made them.
void SidebarViewController::applyStoredExpansion() {
    QHash<QUuid, bool> stored;
    if (const std::shared_ptr<ChannelInstallationLibrary>& library = channelManager_->library()) {
        for (const InstalledChannel& channel : library->channels()) {
            stored.insert(channel.id, channel.sidebar.isExpanded);
        }
    }
    for (const ItemPointer& item : model_->items()) {
        outlineView_->setExpanded(model_->indexOf(item.get()),
                                  stored.value(item->channel->id, true));
    }
}

void SidebarViewController::refreshRows() {
    // The pass hook drops the facts as well, but layoutRows() can return before reaching it, for
    // example when a pass is already running. Dropping them here covers that case.
    facts_.reset();
    outlineView_->layoutRows();
}

void SidebarViewController::refreshVisibleRows() {
    refreshRows();
}

// ---- Following the manager's selection

const SidebarItem* SidebarViewController::managerSelectionTarget() const {
    if (!channelManager_ || !channelManager_->sidebarSelection()) {
        return nullptr;
    }
    return selectionTarget(*channelManager_->sidebarSelection());
}

// Finds the nearest item that can show the selection. A view falls back to its Channel when the
// Channel is collapsed or does not list that view. An unknown Channel gives null, since value()
// returns a null pointer for a missing key.
const SidebarItem*
SidebarViewController::selectionTarget(const ChannelSidebarSelection& selection) const {
    switch (selection.kind()) {
    case ChannelSidebarSelection::Kind::welcome:
        return model_->welcomeItem();
    case ChannelSidebarSelection::Kind::directory:
        return model_->directoryItem();
    case ChannelSidebarSelection::Kind::channel:
        return channelItems_.value(selection.channelID());
    case ChannelSidebarSelection::Kind::view: {
        const SidebarItem* channel = channelItems_.value(selection.channelID());
        if (channel == nullptr) {
            return nullptr;
        }
        for (const ItemPointer& child : channel->children) {
            if (child->kind == SidebarItem::Kind::view && child->view.id == selection.viewID()) {
                // A view of a collapsed Channel has no row: its Channel's row stands in.
                return outlineView_->hasRow(model_->indexOf(child.get())) ? child.get() : channel;
            }
        }
        return channel;
    }
    }
    return nullptr;
}

void SidebarViewController::applyManagerSelection() {
    // With a keyChoice the row to show comes from that choice, otherwise from the manager's
    // selection. Both go through selectionTarget(), so the collapsed-Channel rule applies to both.
    handOver_.followSource([this](const ChannelSidebarSelection* keyChoice) {
        const SidebarItem* target =
            keyChoice ? selectionTarget(*keyChoice) : managerSelectionTarget();
        const QModelIndex index = model_->indexOf(target);
        const bool hasRow = target != nullptr && outlineView_->hasRow(index);
        // A key choice without a row is refused and the outline's selection is left untouched. For
        // the manager's own selection a missing row clears the selection instead.
        if (keyChoice && !hasRow) {
            return false;
        }
        QItemSelectionModel* selection = outlineView_->selectionModel();
        if (hasRow) {
            // Moves the current row together with the selection, so the arrow keys continue from
            // here. clearSelection() below leaves the current row where it was.
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
        } else {
            selection->clearSelection();
        }
        return true;
    });
}

void SidebarViewController::selectionChanged() {
    if (!channelManager_) {
        return;
    }
    // The expand() below restores what the manager already records, so it must not be stored
    // again. It comes before applyManagerSelection() so that a view being read has a row to
    // select. A Channel recorded as collapsed stays closed and its own row is selected.
    const QScopedValueRollback restoring(restoring_, true);
    if (const std::optional<QUuid> reading = savedLocationChannel();
        reading && channelManager_->isChannelExpanded(*reading)) {
        if (const SidebarItem* item = channelItems_.value(*reading)) {
            outlineView_->expand(model_->indexOf(item));
        }
    }
    applyManagerSelection();
    refreshRows();
}

// ---- The user's selections

std::optional<QUuid> SidebarViewController::savedLocationChannel() const {
    // There is no reading Channel while the welcome or directory row is showing, even if the
    // library still has an active location.
    if (!channelManager_ || channelManager_->isShowingWelcomeOrDirectory() ||
        !channelManager_->library()) {
        return std::nullopt;
    }
    const std::optional<ChannelNavigationLocation> saved =
        channelManager_->library()->activeLocation();
    return saved ? std::optional(saved->channelID) : std::nullopt;
}

void SidebarViewController::outlineSelectionDidChange() {
    // Selections the sidebar makes itself are not handed over, now or later.
    if (restoring_ || handOver_.isSelecting() || disclosureDepth_ != 0) {
        return;
    }
    const QModelIndexList rows = outlineView_->selectionModel()->selectedRows();
    const QModelIndex index = rows.isEmpty() ? QModelIndex() : rows.first();
    const SidebarItem* item = model_->itemAt(index);
    // A choice exists only if there is an item, so the condition below can read item once it has
    // found a choice. Headers, status rows and an empty selection give no choice and end in
    // cancel().
    const std::optional<ChannelSidebarSelection> choice = item ? choiceOf(*item) : std::nullopt;
    // Moving onto the collapsed row of the Channel being read keeps the reading location.
    if (!choice ||
        (item->kind == SidebarItem::Kind::channel && outlineView_->showsCollapsed(index) &&
         savedLocationChannel() == item->channel->id)) {
        handOver_.cancel();
        return;
    }
    handOver_.moved(*choice);
}

// Group and status rows stand for nothing that can be opened and give nullopt.
// outlineSelectionDidChange() then cancels, and selectSidebarItem() does nothing.
std::optional<ChannelSidebarSelection> SidebarViewController::choiceOf(const SidebarItem& item) {
    switch (item.kind) {
    case SidebarItem::Kind::welcome:
        return ChannelSidebarSelection::welcome();
    case SidebarItem::Kind::directory:
        return ChannelSidebarSelection::directory();
    case SidebarItem::Kind::channel:
        return ChannelSidebarSelection::channel(item.channel->id);
    case SidebarItem::Kind::view:
        return ChannelSidebarSelection::view(item.channelID, item.view.id);
    case SidebarItem::Kind::group:
    case SidebarItem::Kind::status:
        break;
    }
    return std::nullopt;
}

// Shared by clicks and by Return or Enter. Unlike outlineSelectionDidChange() it makes no
// exception for the collapsed Channel being read: choosing that row is deliberate and is passed
// on, where merely moving onto it is not.
void SidebarViewController::selectSidebarItem(const SidebarItem* item) {
    if (restoring_ || handOver_.isSelecting() || disclosureDepth_ != 0 || !channelManager_ ||
        item == nullptr) {
        return;
    }
    if (const std::optional<ChannelSidebarSelection> choice = choiceOf(*item)) {
        handOver_.chose(*choice);
    }
}

void SidebarViewController::handOver(const ChannelSidebarSelection& choice) {
    if (!channelManager_) {
        return;
    }
    switch (choice.kind()) {
    case ChannelSidebarSelection::Kind::welcome:
    case ChannelSidebarSelection::Kind::directory:
        channelManager_->setSidebarSelection(choice);
        return;
    case ChannelSidebarSelection::Kind::channel:
    case ChannelSidebarSelection::Kind::view:
        break;
    }
    // Stays empty when the Channel itself was chosen; only a view choice names a view.
    std::optional<QUuid> viewID;
    if (choice.kind() == ChannelSidebarSelection::Kind::view) {
        viewID = choice.viewID();
    }
    try {
        channelManager_->selectChannel(choice.channelID(), viewID);
    } catch (...) {
        // The outline already shows the row the user picked, so after a failure the selection is
        // brought back in line with the manager.
        channelManager_->presentError(std::current_exception());
        applyManagerSelection();
    }
}

// ---- Expansion

void SidebarViewController::toggleDisclosure(const QModelIndex& index) {
    // The count covers the whole disclosure, so selection changes it causes are not taken for the
    // user's. From 0 it goes to 1, setExpanded() emits its signal at once, and storeExpansion()
    // takes it back to 0. If no signal comes it is still 1 and min(1, 0) makes it 0.
    const int before = disclosureDepth_;
    ++disclosureDepth_;
    outlineView_->setExpanded(index, outlineView_->showsCollapsed(index));
    // An expansion that changed nothing reports nothing; the disclosure has ended all the same.
    disclosureDepth_ = std::min(disclosureDepth_, before);
}

// Runs for each expanded or collapsed signal, whether it came from a button, a key or code. After
// storing the state it selects again, because closing a Channel can take away the selected view's
// row and opening it can bring that row back.
void SidebarViewController::storeExpansion(const QModelIndex& index, bool expanded) {
    if (!restoring_ && channelManager_) {
        const SidebarItem* item = model_->itemAt(index);
        if (item && item->kind == SidebarItem::Kind::channel) {
            channelManager_->setChannelExpanded(expanded, item->channel->id);
            applyManagerSelection();
            refreshRows();
        }
    }
    // Lowered last, so the selection change made above is still covered. Arrow keys open and close
    // rows without going through toggleDisclosure(); the count is then 0 already and the lower
    // bound keeps it from becoming -1.
    disclosureDepth_ = std::max(disclosureDepth_ - 1, 0);
}

// ---- Reordering

bool SidebarViewController::acceptSidebarDrop(const QUuid& channelID, int target) {
    if (!channelManager_) {
        return false;
    }
    std::vector<QUuid> ids;
    for (const Channel& channel : channelManager_->channels()) {
        ids.push_back(channel.id);
    }
    const auto found = std::ranges::find(ids, channelID);
    // The target is a gap between rows, counted while the moved Channel is still in the list. It
    // may therefore equal the number of Channels, which means after the last one.
    if (found == ids.end() || target < 0 || target > static_cast<int>(ids.size())) {
        return false;
    }
    // Taken before erase(), which invalidates the iterator.
    const auto source = static_cast<int>(found - ids.begin());
    ids.erase(found);
    // Removing a Channel above the gap shifts the gap up by one. Moving A in A, B, C to gap 2
    // leaves B, C, lowers the target to 1 and gives B, A, C. Moving C to gap 0 needs no shift and
    // gives C, A, B.
    if (source < target) {
        --target;
    }
    ids.insert(ids.begin() + target, channelID);
    // Storing continues in the background, so the true returned below means that the drop was
    // accepted, not that the order has been saved.
    storeOrder(channelManager_, std::move(ids));
    return true;
}

// Takes its arguments by value because they must outlive the call that starts it. It uses no
// member of the controller, so it can finish after the controller is gone.
QCoro::Task<void> SidebarViewController::storeOrder(QPointer<ChannelManager> manager,
                                                    std::vector<QUuid> ids) {
    std::exception_ptr failure;
    try {
        // This runs before the first suspension, right after the caller has checked the manager.
        // The shared pointer keeps the library alive while the reordering is awaited.
        const std::shared_ptr<ChannelInstallationLibrary> library = manager->openLibrary();
        QCoro::Task<void> reordering = library->reorderChannels(std::move(ids));
        co_await std::move(reordering);
    } catch (...) {
        // Kept rather than reported here, so that success and failure both pass the check on the
        // manager below.
        failure = std::current_exception();
    }
    // The manager may have been destroyed during the wait. The QPointer is null then, and there is
    // nobody left to tell.
    if (!manager) {
        co_return;
    }
    if (failure) {
        manager->presentError(failure);
    } else {
        manager->noteChannelsChanged();
    }
}

// ---- Cells

const SidebarViewController::RowFacts& SidebarViewController::rowFacts() const {
    // Gathers what would otherwise be looked up again for each Channel row. The reference is good
    // until facts_ is next reset, so callers should not keep it beyond the row they are building.
    if (facts_) {
        return *facts_;
    }
    RowFacts facts;
    if (channelManager_) {
        if (const std::shared_ptr<ChannelInstallationLibrary>& library =
                channelManager_->library()) {
            for (const InstalledChannel& channel : library->channels()) {
                facts.installed.insert(channel.id);
            }
        }
        facts.unviewed = channelManager_->channelsWithUnviewedUpdates();
        if (const std::optional<ChannelReadingContext> context =
                channelManager_->readingContext()) {
            facts.readingChannel = context->location.channelID;
            // The location may name a view that the snapshot does not have. The Channel then still
            // counts as the one being read, and readingViewName keeps its initial value.
            if (const ChannelView* view = context->snapshot->viewWithID(context->location.viewID)) {
                facts.readingViewName = view->name;
            }
        }
    }
    // Stored once complete, so an exception on the way leaves the cache empty instead of half
    // filled.
    facts_ = std::move(facts);
    return *facts_;
}

// Turns an item and the current state into a plain description of its row. The index matters for
// Channel rows alone, to tell whether they are collapsed. The channel of such an item must be set,
// since it is read without a check.
SidebarRow SidebarViewController::sidebarRow(const SidebarItem& item,
                                             const QModelIndex& index) const {
    switch (item.kind) {
    case SidebarItem::Kind::group:
        return SidebarHeaderRow{item.title};
    case SidebarItem::Kind::welcome:
        return SidebarWelcomeRow{};
    case SidebarItem::Kind::directory:
        return SidebarDirectoryRow{};
    case SidebarItem::Kind::status:
        return SidebarStatusRow{item.title};
    case SidebarItem::Kind::view: {
        SidebarViewRow row{item.view.name};
        // A view item carries its Channel's id, not its name. If the Channel is not in the table,
        // the name is left at its default.
        if (const SidebarItem* channel = channelItems_.value(item.channelID)) {
            row.channelName = channel->channel->name;
        }
        row.hasUnviewedUpdate =
            channelManager_ && channelManager_->hasUnviewedUpdate(item.view.id, item.channelID);
        return row;
    }
    case SidebarItem::Kind::channel:
        break;
    }
    const QUuid& id = item.channel->id;
    SidebarChannelRow row{item.channel->name, item.channel->url};
    row.isCollapsed = outlineView_->showsCollapsed(index);
    // Without a manager the row still has its name, address and collapsed state; the other fields
    // keep their defaults.
    if (!channelManager_) {
        return row;
    }
    const RowFacts& facts = rowFacts();
    row.isInstalled = facts.installed.contains(id);
    row.isRefreshing = channelManager_->refreshingChannelIDs().contains(id);
    row.hasUnviewedUpdate = facts.unviewed.contains(id);
    // These stay empty when the table has no entry for the Channel, so no error and an error with
    // empty text remain distinct.
    row.refreshError = entry(channelManager_->refreshErrors(), id);
    row.viewingError = entry(channelManager_->viewingErrors(), id);
    row.scheduleError = entry(channelManager_->scheduleErrors(), id);
    // An empty readingChannel equals no id, so with nothing being read no row gets a view name.
    if (facts.readingChannel == id) {
        row.readingViewName = facts.readingViewName;
    }
    return row;
}

void SidebarViewController::configureSidebarCell(SidebarCellView& cell,
                                                 const QModelIndex& index) const {
    // Cells are reused for other rows, so the whole content is set again on each pass. An index
    // without an item leaves the cell as it was.
    if (const SidebarItem* item = model_->itemAt(index)) {
        cell.configure(sidebarCellContent(sidebarRow(*item, index)));
    }
}

void SidebarViewController::labelDisclosureButton(QToolButton& button,
                                                  const QModelIndex& index) const {
    const SidebarItem* item = model_->itemAt(index);
    if (item == nullptr || item->kind != SidebarItem::Kind::channel) {
        return;
    }
    // The label names what a click will do, not the present state: a collapsed Channel's button
    // says Expand.
    const QString verb = outlineView_->showsCollapsed(index) ? u"Expand"_s : u"Collapse"_s;
    // The button may have stood for another Channel in the last pass, so its object name is
    // rebuilt from the id of the one it serves now.
    button.setObjectName(u"disclosure-"_s +
                         item->channel->id.toString(QUuid::WithoutBraces).toUpper());
    // Labelled on every pass of the rows: only a change is set, and so reported.
    changeAccessibleName(button, verb + u' ' + item->channel->name);
    changeAccessibleDescription(button,
                                u"Show or hide views without changing the reading location."_s);
}

} // namespace orrisweave
