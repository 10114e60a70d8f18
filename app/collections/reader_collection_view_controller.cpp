/*
 * Turns one reading presentation at a time into columns of placement tables with an item detail
 * pane, for either Browse or Bookmarks. The main path is present(): it saves the scroll positions
 * of what is on screen, swaps in the new presentation, rebuilds the columns, refreshes the detail
 * and then restores scroll positions, images and focus. That order matters, because saved
 * positions are keyed by the outgoing presentations. Browse derives one presentation per step of
 * the collection path and fits the existing column views to that list. Deactivating the controller
 * saves the positions once and suspends it until the next present(). A reveal or a list focus
 * requested while hidden is kept and applied when the view is shown.
 */
#include "app/collections/reader_collection_view_controller.h"

#include "app/collections/reader_collection_column_view.h"
#include "app/collections/reader_collection_navigating.h"
#include "app/collections/reader_column_strip.h"
#include "app/collections/reader_image_loader.h"
#include "app/collections/reader_image_view.h"
#include "app/shell/accessible_text_change.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_detail_scroll_view.h"
#include "app/shell/reader_key_view_loop.h"
#include "app/shell/reader_url_opener.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

const QString listFractionKey = u"ReaderBookmarksListFraction"_s;
constexpr int listMinimumWidth = 220;
constexpr int detailPaneMinimumWidth = 240;
constexpr int dividerWidth = 1;
// Below this split width the divider is left where the splitter put it.
constexpr int smallestPlacedSplitWidth = listMinimumWidth + detailPaneMinimumWidth + dividerWidth;

// Falls back to the default for missing preferences, a missing or non-numeric value, NaN,
// infinity, and anything outside the open range 0 to 1. A fraction of exactly 0 or 1 would leave
// one pane without width, so both ends are refused too.
double storedListFraction(const QSettings* preferences) {
    if (preferences == nullptr) {
        return ReaderCollectionViewController::defaultListFraction;
    }
    bool ok = false;
    const double stored = preferences->value(listFractionKey).toDouble(&ok);
    if (!ok || !std::isfinite(stored) || stored <= 0 || stored >= 1) {
        return ReaderCollectionViewController::defaultListFraction;
    }
    return stored;
}

// A splitter that tells its owner when it has been resized and laid out.
class ReaderSplitView final : public QSplitter {
public:
    using QSplitter::QSplitter;
    std::function<void()> didLayout;

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The base class goes first, so that the panes already have their new sizes when the
        // callback replaces them.
        QSplitter::resizeEvent(event);
        if (didLayout) {
            didLayout();
        }
    }
};

} // namespace

// The view's hash is multiplied by 31 before the XOR, otherwise equal channel and view hashes
// would cancel to zero. Multiplying the seed before each path step makes the order count, so the
// paths [a, b] and [b, a] normally hash differently.
std::size_t
ReaderCollectionViewController::KeyHash::operator()(const CollectionKey& key) const noexcept {
    std::size_t seed = uuidHash(key.channel) ^ (uuidHash(key.view) * 31);
    for (const QUuid& step : key.path) {
        seed = seed * 1'000'003 ^ uuidHash(step);
    }
    return seed;
}

// Extends the hash of the collection by the placement, so the same placement reached through two
// different paths keeps separate entries, as the equality of DetailKey demands.
std::size_t
ReaderCollectionViewController::KeyHash::operator()(const DetailKey& key) const noexcept {
    return (*this)(key.collection) * 1'000'003 ^ uuidHash(key.placement);
}

// Any kind other than bookmarks is treated as browse, so later code needs to tell only two cases
// apart. The root column and the detail controller must exist before buildViews(), which puts both
// into the layout and takes ownership of them through their Qt parents.
ReaderCollectionViewController::ReaderCollectionViewController(
    ChannelViewKind interface, std::shared_ptr<QSettings> preferences, QWidget* parent)
    : QWidget(parent),
      interface_(interface == ChannelViewKind::bookmarks ? ChannelViewKind::bookmarks
                                                         : ChannelViewKind::browse),
      preferences_(std::move(preferences)),
      urlOpener_(std::make_shared<WorkspaceReaderURLOpener>()), imageLoader_(sharedImageLoader()),
      pasteboard_(QGuiApplication::clipboard()) {
    // Browse has no divider and keeps the default fraction unread and unused.
    if (interface_ == ChannelViewKind::bookmarks) {
        dividerFraction_ = storedListFraction(preferences_.get());
    }
    rootColumnView_ = makeColumnView();
    detailController_ = new ReaderDetailViewController(interface_);
    buildViews();
}

ReaderCollectionViewController::~ReaderCollectionViewController() {
    // Emptying the tables clears their selections; that is no reader's request, and must not
    // move the saved reading location when the window closes.
    restoring_ = true;
    // The tables go after the columns are forgotten, and their going may move the focus.
    disconnect(focusFollower_);
    channelManager_.reset();
    // The tables outlive this part of the controller while QWidget deletes its children.
    for (const Column& column : columns_) {
        // The view is a QPointer and reads as null once its widget has been destroyed.
        if (column.view) {
            column.view->tableView()->setDataSource(nullptr);
        }
    }
    // Detached separately because removeLastColumn() can take the root out of columns_ while
    // keeping the widget alive.
    rootColumnView_->tableView()->setDataSource(nullptr);
}

ReaderCollectionColumnView* ReaderCollectionViewController::makeColumnView() {
    auto* view = new ReaderCollectionColumnView(interface_);
    configureColumn(view);
    return view;
}

void ReaderCollectionViewController::buildViews() {
    auto* split = new ReaderSplitView(Qt::Horizontal, this);
    splitView_ = split;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitView_);
    const bool bookmarks = interface_ == ChannelViewKind::bookmarks;
    splitView_->setObjectName(bookmarks ? u"bookmark-split"_s : u"browse-split"_s);
    splitView_->setHandleWidth(dividerWidth);
    // Without this a pane could be dragged to zero width in spite of its minimum width.
    splitView_->setChildrenCollapsible(false);

    listPane_ = new QWidget;
    listPane_->setObjectName(bookmarks ? u"bookmark-list-pane"_s : u"browse-list-pane"_s);
    auto* paneLayout = new QVBoxLayout(listPane_);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    // The root starts without a presentation, so the first rebuildColumns() sees it as changed and
    // loads its table.
    columns_.push_back({rootColumnView_, std::nullopt});
    // F6 goes from the list (or the columns) to the item's details, even where the details
    // stand in the columns' strip.
    markReaderPane(*listPane_);
    markReaderPane(*detailController_);

    if (bookmarks) {
        paneLayout->addWidget(rootColumnView_);
        listPane_->setMinimumWidth(listMinimumWidth);
        detailController_->setMinimumWidth(detailPaneMinimumWidth);
        splitView_->addWidget(listPane_);
        splitView_->addWidget(detailController_);
        // The splitter gives extra width to the detail pane by itself; placeDivider() then runs
        // after the splitter's own layout and restores the wanted fraction.
        splitView_->setStretchFactor(0, 0);
        splitView_->setStretchFactor(1, 1);
        split->didLayout = [this]() { placeDivider(); };
        // Only the reader's own moves of the divider are saved, never a resize or our own move.
        connect(splitView_, &QSplitter::splitterMoved, this, [this]() { dividerMoved(); });
    } else {
        // The strip holds the columns in path order with the detail pane last. Code that adds a
        // column relies on this order.
        columnStrip_ = new ReaderColumnStackView;
        columnScrollView_ = new ReaderColumnScrollView;
        columnScrollView_->setObjectName(u"browse-columns"_s);
        columnScrollView_->setAccessibleName(u"Collection columns and item details"_s);
        columnScrollView_->horizontalScrollBar()->setObjectName(u"browse-column-scroller"_s);
        columnScrollView_->setWidget(columnStrip_);
        columnScrollView_->setDidLayout([this]() { layoutColumnStrip(); });
        // Columns scrolled into view build the cells they now show.
        connect(columnScrollView_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
                [this]() {
                    for (const Column& column : columns_) {
                        if (column.view) {
                            column.view->tableView()->updateVisibleRows();
                        }
                    }
                });
        paneLayout->addWidget(columnScrollView_);
        // The root column was configured before columnScrollView_ existed and was given a null
        // pointer then, so it gets the real scroll view here. Later columns receive it in
        // configureColumn().
        rootColumnView_->tableView()->wheelHandOff().setHorizontalScrollView(columnScrollView_);
        columnStrip_->insertArrangedView(0, rootColumnView_);
        detailController_->scrollView()->setHorizontalScrollView(columnScrollView_);
        detailController_->setFixedWidth(detailMinimumWidth);
        columnStrip_->insertArrangedView(1, detailController_);
        splitView_->addWidget(listPane_);
        // The columns are one stop for Tab, where the arrow keys move on: the column focused
        // last, whichever way the focus got there.
        makeTabStopColumn(rootColumnView_->tableView());
        // The connection is kept because the destructor must cut it before the columns go. When
        // the focus leaves the application `now` is null, the cast gives null and the last tab
        // stop stays; tables that are not among these columns are ignored as well.
        focusFollower_ =
            connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
                auto* table = qobject_cast<ReaderPlacementTableView*>(now);
                if (table != nullptr && columnIndexOf(table) >= 0) {
                    makeTabStopColumn(table);
                }
            });
    }

    // The detail controller stores these callbacks as plain functions that Qt does not disconnect,
    // so each checks through a QPointer that this controller still exists.
    QPointer<ReaderCollectionViewController> owner(this);
    detailController_->setOpenURL([owner](const ChannelURL& url) {
        if (owner) {
            owner->openLink(url, std::nullopt, std::nullopt);
        }
    });
    detailController_->setCopyURL([owner](const ChannelURL& url) {
        if (owner) {
            owner->copyLink(url);
        }
    });
    detailController_->setOpenCollection([owner]() {
        if (owner) {
            owner->activateSelectedPlacement();
        }
    });
}

void ReaderCollectionViewController::setChannelManager(
    std::shared_ptr<ReaderCollectionNavigating> manager) {
    channelManager_ = std::move(manager);
}

void ReaderCollectionViewController::setURLOpener(std::shared_ptr<ReaderURLOpener> opener) {
    urlOpener_ = std::move(opener);
}

void ReaderCollectionViewController::setImageLoader(std::shared_ptr<ReaderImageLoading> loader) {
    // Copied before the next line moves the pointer away.
    imageLoader_ = loader;
    detailController_->setImageLoader(std::move(loader));
}

// Returns null for an index out of range, and also when the column's view has already been
// destroyed.
ReaderCollectionColumnView* ReaderCollectionViewController::columnView(int index) const {
    if (index < 0 || index >= columnCount()) {
        return nullptr;
    }
    return columns_[static_cast<std::size_t>(index)].view;
}

ReaderPlacementTableView* ReaderCollectionViewController::currentTableView() const {
    if (columns_.empty() || !columns_.back().view) {
        return rootColumnView_->tableView();
    }
    return columns_.back().view->tableView();
}

// isVisible() is false while any ancestor is hidden, so a controller inside a hidden page counts
// as out of the window and takes no focus.
bool ReaderCollectionViewController::isInWindow() const {
    return isVisible();
}

// ---- Layout

void ReaderCollectionViewController::placeDivider() {
    if (interface_ != ChannelViewKind::bookmarks || adjustingDivider_) {
        return;
    }
    const int width = splitView_->width();
    // Under 461 pixels (220 + 240 + 1) both minimum widths cannot be met. An unchanged width is
    // skipped so that a repeated layout does not undo a move of the divider.
    if (width < smallestPlacedSplitWidth || width == lastSplitWidth_) {
        return;
    }
    lastSplitWidth_ = width;
    adjustingDivider_ = true;
    const int wanted = static_cast<int>(std::lround(width * dividerFraction_));
    // The list gets at least 220 pixels and leaves at least 240 for the detail. At width 1000 and
    // fraction 0.52 the list gets 520 and the detail 479; at 461 the wanted 240 is cut to 220,
    // which leaves the detail exactly 240.
    const int position =
        std::min(width - detailPaneMinimumWidth - dividerWidth, std::max(wanted, listMinimumWidth));
    splitView_->setSizes({position, width - position - dividerWidth});
    adjustingDivider_ = false;
    dividerInitialized_ = true;
}

void ReaderCollectionViewController::dividerMoved() {
    // Moves before the first placement, or during one, do not express the reader's choice and
    // would overwrite the stored fraction.
    if (!dividerInitialized_ || adjustingDivider_) {
        return;
    }
    const int width = splitView_->width();
    if (width <= 0) {
        return;
    }
    // A list 400 pixels wide in a split of 1000 gives 0.4. The value is kept for this controller
    // even when there are no preferences to write it to.
    dividerFraction_ = double(listPane_->width()) / double(width);
    if (preferences_) {
        preferences_->setValue(listFractionKey, dividerFraction_);
    }
}

// Sizes the detail pane to what the columns leave, arranges the strip and then settles the
// horizontal position. The guard flag makes a layout that the scroll view reports during this one
// return at once instead of recursing.
void ReaderCollectionViewController::layoutColumnStrip() {
    if (interface_ != ChannelViewKind::browse || layingOutColumns_) {
        return;
    }
    layingOutColumns_ = true;
    QWidget* viewport = columnScrollView_->viewport();
    const int viewportWidth = viewport->width();
    const int viewportHeight = viewport->height();
    if (viewportWidth > 0 && viewportHeight > 0) {
        QScrollBar* bar = columnScrollView_->horizontalScrollBar();
        // The strip width and scroll position are read before anything is resized, because the
        // test for standing at the end concerns the old layout.
        const int stripWidth = columnStrip_->width();
        const int left = bar->value();
        // Only a new viewport width keeps the strip at its end; new columns are revealed by
        // the presentation that brought them, which knows which view the reader wants to see.
        const bool resized = viewportWidth != lastColumnViewportWidth_;
        // Both viewport widths are tried because a shrinking viewport makes the current one fail.
        // With a strip of 1220, left at 420 and a width going from 800 to 700, 420 + 700 falls
        // short, but 420 + 800 reaches the end, so the strip stays at its end. One pixel of slack
        // is allowed.
        const bool atEnd = left + viewportWidth >= stripWidth - 1 ||
                           left + lastColumnViewportWidth_ >= stripWidth - 1;
        lastColumnViewportWidth_ = viewportWidth;
        const int columnsWidth =
            ReaderCollectionColumnView::browseWidth * static_cast<int>(columns_.size());
        // With 300-pixel columns and a viewport of 1000, one column leaves the detail 700 pixels.
        // Three columns would leave 100, so the minimum of 320 applies and the strip becomes wider
        // than the viewport.
        detailController_->setFixedWidth(
            std::max(detailMinimumWidth, viewportWidth - columnsWidth));
        columnStrip_->arrange(viewportHeight);
        columnScrollView_->followStrip();
        // A waiting reveal wins over staying at the end, since it names the view that the reader
        // should see. Either kind of scrolling has to follow arrange(), which settles the strip's
        // new width.
        if (pendingReveal_ && columnScrollView_->isVisible()) {
            applyPendingReveal();
        } else if (resized && atEnd) {
            bar->setValue(std::max(0, columnStrip_->width() - viewportWidth));
        }
    }
    layingOutColumns_ = false;
}

// Only the latest request is kept: a second call before the strip is shown replaces the first.
void ReaderCollectionViewController::revealInStrip(QWidget* view) {
    pendingReveal_ = view;
    applyPendingReveal();
}

void ReaderCollectionViewController::applyPendingReveal() {
    // A hidden strip has no real viewport yet: what to reveal waits for the first layout shown.
    if (!pendingReveal_ || !columnScrollView_->isVisible() ||
        columnScrollView_->viewport()->width() <= 0) {
        return;
    }
    // Cleared before revealing, so that a layout set off by the scrolling does not apply the same
    // request again.
    const QPointer<QWidget> view = std::exchange(pendingReveal_, nullptr);
    columnScrollView_->reveal(view);
}

void ReaderCollectionViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window
    // returns; nothing was put aside in that case.
    if (event->spontaneous()) {
        return;
    }
    // The columns need their real sizes before scroll offsets can be applied, so the layout comes
    // first.
    layoutColumnStrip();
    restoreScrollOffsets();
    ReaderImageView::updateImageViews(true, this);
    if (pendingListFocus_) {
        applyPendingListFocus();
    }
}

// ---- Presenting

ReaderCollectionViewController::CollectionKey
ReaderCollectionViewController::collectionKey(const ChannelReadingPresentation& presentation) {
    const ChannelNavigationLocation& location = presentation.location();
    // The selected placement is not part of the key. Moving the selection within a collection
    // therefore keeps the same list offset and does not count as a change of collection.
    return {location.channelID, presentation.view().id, location.collectionPath};
}

// Rows that are the very same list, or that show the same placements of the same snapshot
// objects, are equal: rows of one snapshot point at its collections and records, so comparing
// placements and targets by address says all. Rows of different snapshots count as changed, and
// the table reloads; their JSON values are never compared.
bool ReaderCollectionViewController::samePlacements(const ChannelReadingPresentation& a,
                                                    const ChannelReadingPresentation& b) {
    if (a.sharesRowsWith(b)) {
        return true;
    }
    if (a.snapshot() != b.snapshot() || a.placements().size() != b.placements().size()) {
        return false;
    }
    return std::equal(
        a.placements().begin(), a.placements().end(), b.placements().begin(),
        [](const ChannelPlacementPresentation& x, const ChannelPlacementPresentation& y) {
            // A placement without a record yields null here, so two such placements match on this
            // point and are told apart by their placement and collection addresses.
            const auto* xRecord = x.record() ? &x.record()->record() : nullptr;
            const auto* yRecord = y.record() ? &y.record()->record() : nullptr;
            const auto* xType = x.record() ? &x.record()->objectType() : nullptr;
            const auto* yType = y.record() ? &y.record()->objectType() : nullptr;
            return x.placement() == y.placement() && x.collection() == y.collection() &&
                   xRecord == yRecord && xType == yType;
        });
}

// Everything that depends on the outgoing state (the focused table, the scroll offsets, the
// comparisons) is gathered before presentation_ is replaced.
void ReaderCollectionViewController::present(const ChannelReadingPresentation& presentation) {
    ReaderPlacementTableView* focusedTable = nullptr;
    for (const Column& column : columns_) {
        if (column.view && column.view->tableView()->hasFocus()) {
            focusedTable = column.view->tableView();
            break;
        }
    }
    // A suspended controller saved its offsets in deactivateSurface(), and those are the ones to
    // restore, so they are not saved again here.
    const bool wasSuspended = suspended_;
    if (!wasSuspended) {
        saveScrollOffsets();
    }
    suspended_ = false;

    // A copy, because presentation_ is overwritten below while the comparisons still need the old
    // value.
    const std::optional<ChannelReadingPresentation> outgoing = presentation_;
    const bool collectionChanged =
        !outgoing || collectionKey(*outgoing) != collectionKey(presentation);
    const std::optional<QUuid> outgoingSelection =
        outgoing ? outgoing->location().selectedPlacementID() : std::nullopt;
    const bool selectionEqual = outgoingSelection == presentation.location().selectedPlacementID();
    // The short circuit matters: collectionChanged is true whenever there is no outgoing
    // presentation, so the dereference happens only when there is one.
    const bool placementsChanged = collectionChanged || !samePlacements(*outgoing, presentation);

    presentation_ = presentation;
    // Selections set during the rebuild come from the presentation and not from the reader; the
    // flag marks them as such, as it does in the destructor.
    restoring_ = true;
    rebuildColumns(presentation);
    restoring_ = false;

    // Changed rows count even when the same item stays selected, because a new snapshot may hold
    // new contents for it. If nothing changed, the detail is left untouched.
    if (collectionChanged || !selectionEqual || placementsChanged) {
        showSelectedDetail();
    }
    restoreScrollOffsets();
    ReaderImageView::updateImageViews(true, this);

    // Focus goes first to the table in selectingTable_ if it still belongs to a column, then to
    // the last column after a change of collection or a resume, and otherwise back to the table
    // that had it. The raw focusedTable pointer stays usable even if its column was just removed,
    // since removal deletes the view later.
    if (selectingTable_ && columnOf(selectingTable_) != nullptr) {
        if (isInWindow()) {
            selectingTable_->setFocus(Qt::OtherFocusReason);
        }
    } else if (collectionChanged || wasSuspended) {
        applyPendingListFocus();
    } else if (focusedTable != nullptr && isInWindow()) {
        focusedTable->setFocus(Qt::OtherFocusReason);
    }

    if (interface_ == ChannelViewKind::browse &&
        (collectionChanged || !selectionEqual || wasSuspended)) {
        const std::optional<ChannelPlacementPresentation> selected = selectedPlacement();
        // An item that is not a collection has its contents in the detail pane, so that is
        // revealed. Otherwise only a new collection scrolls the strip, to its last column;
        // selecting a collection row inside the same list leaves the strip where it is.
        if (selected && selected->collection() == nullptr) {
            scrollDetailIntoView();
        } else if (collectionChanged && !columns_.empty() && columns_.back().view) {
            revealInStrip(columns_.back().view);
        }
    }
}

void ReaderCollectionViewController::showSelectedDetail() {
    const std::optional<DetailKey> key = selectedDetailKey();
    ReaderLinkErrors linkErrors;
    if (key) {
        if (const auto found = errors_.find(*key); found != errors_.end()) {
            linkErrors = found->second;
        }
    }
    detailController_->showPlacementDetail(selectedPlacement(), linkErrors,
                                           presentation_ ? presentation_->snapshot() : nullptr);
}

// Gives the presentations from left to right. For the path [A, B, C] they are A with the placement
// that opens B selected, B with the one that opens C selected, and then the given presentation
// itself. Bookmarks, or Browse without a snapshot, gets just the given one. It reads columns_ as
// the previous call left them, so it has to run before the columns are altered.
std::vector<ChannelReadingPresentation> ReaderCollectionViewController::columnPresentations(
    const ChannelReadingPresentation& presentation) {
    if (interface_ == ChannelViewKind::bookmarks) {
        return {presentation};
    }
    const ChannelSnapshotPtr snapshot =
        channelManager_ ? channelManager_->readingSnapshot() : nullptr;
    if (!snapshot) {
        return {presentation};
    }
    // The resolver is reused as long as the channel and the publication id stay the same.
    const bool kept = columnResolver_ && columnResolver_->channel == snapshot->channel.id &&
                      columnResolver_->revision == snapshot->publication.id;
    if (!kept) {
        // Drops the old resolver, and the snapshot it was built from, before the next one is
        // constructed; emplace() alone would build the new value first.
        columnResolver_.reset();
        columnResolver_.emplace(CachedResolver{snapshot->channel.id, snapshot->publication.id,
                                               ChannelPresentationResolver(snapshot)});
    }
    const ChannelPresentationResolver& resolver = columnResolver_->resolver;
    const ChannelSnapshotIndex& index = resolver.index();
    const std::vector<QUuid>& path = presentation.location().collectionPath;
    std::vector<ChannelReadingPresentation> result;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i + 1 == path.size()) {
            result.push_back(presentation);
            break;
        }
        const Column* existing =
            i < columns_.size() && columns_[i].presentation ? &columns_[i] : nullptr;
        const std::optional<QUuid> existingSelection =
            existing ? existing->presentation->location().selectedPlacementID() : std::nullopt;
        // The ancestor selects the placement that opens the next column: the one it selected
        // before when that still does, else the first that does.
        std::optional<QUuid> selection;
        // An unknown collection id gives null and leaves the ancestor without a selection. If
        // placements p1 and p2 both open the next collection, p2 stays selected when it was
        // before; otherwise p1, the first, is taken.
        if (const ChannelCollection* collection = index.collectionWithID(path[i])) {
            for (const ChannelPlacement& placement : collection->placements) {
                const ChannelCollectionPlacement* opens = placement.asCollection();
                if (opens == nullptr || opens->collectionID != path[i + 1]) {
                    continue;
                }
                if (!selection) {
                    selection = opens->id;
                }
                if (existingSelection && opens->id == *existingSelection) {
                    selection = opens->id;
                    break;
                }
            }
        }
        ChannelNavigationLocation location = presentation.location();
        // Cuts the path down to this ancestor: for [A, B, C] and i = 0 only [A] is left.
        location.collectionPath.resize(i + 1);
        location.selection = selection
                                 ? std::optional(ChannelNavigationSelection::placement(*selection))
                                 : std::nullopt;
        // Reusing the old presentation keeps its very rows, so samePlacements() finds them equal
        // and the table is not reloaded. This holds only under the same revision, hence the test
        // of `kept`.
        if (kept && existing && existing->presentation->location() == location) {
            result.push_back(*existing->presentation);
            continue;
        }
        // A skipped ancestor moves the later columns one place to the left, so the result can be
        // shorter than the path. The comparison of locations above keeps a shifted column from
        // being reused for the wrong collection.
        try {
            result.push_back(resolver.presentation(location));
        } catch (const std::exception&) {
            // An ancestor that no longer resolves shows no column.
        }
    }
    return result;
}

// Requires a column to remove. The entry leaves columns_ first, so code run while the view is
// being hidden no longer finds it there.
void ReaderCollectionViewController::removeLastColumn() {
    Column column = std::move(columns_.back());
    columns_.pop_back();
    ReaderCollectionColumnView* view = column.view;
    if (view == nullptr) {
        return;
    }
    ReaderImageView::updateImageViews(false, view);
    view->hide();
    if (columnStrip_ != nullptr) {
        columnStrip_->removeArrangedView(view);
    }
    // The root view is hidden but never deleted here, because currentTableView() falls back to it
    // and the destructor uses it.
    if (view == rootColumnView_) {
        return;
    }
    // The view lives on until the event loop deletes it, so it must stop asking this controller
    // for rows. Deletion is deferred because the table itself may be delivering the event that led
    // here.
    view->tableView()->setDataSource(nullptr);
    view->deleteLater();
}

// The signal connections have this controller as their context and end with it. The callbacks
// handed over through setters have no such tie, so they check both the controller and the table
// before use.
void ReaderCollectionViewController::configureColumn(ReaderCollectionColumnView* view) {
    ReaderPlacementTableView* table = view->tableView();
    QPointer<ReaderCollectionViewController> owner(this);
    QPointer<ReaderPlacementTableView> weakTable(table);
    table->setDataSource(this);
    connect(table, &ReaderPlacementTableView::selectionChanged, this,
            [this, weakTable]() { tableSelectionDidChange(weakTable); });
    connect(table, &ReaderPlacementTableView::clicked, this,
            [this, weakTable]() { clickedPlacement(weakTable); });
    connect(table, &ReaderPlacementTableView::doubleClicked, this,
            [this, weakTable]() { activateColumn(weakTable); });
    table->setActivate([owner, weakTable]() {
        if (owner && weakTable) {
            owner->activateColumn(weakTable);
        }
    });
    table->setContextMenu([owner, weakTable](int row) -> QMenu* {
        if (!owner || !weakTable) {
            return nullptr;
        }
        return owner->placementContextMenu(row, weakTable);
    });
    table->setRowAccessibility([owner, weakTable](int row) {
        return owner && weakTable ? owner->rowAccessibility(row, weakTable)
                                  : ReaderPlacementRowAccessibility();
    });
    if (interface_ == ChannelViewKind::browse) {
        table->setMoveLeft([owner, weakTable]() {
            if (owner && weakTable) {
                owner->moveLeft(weakTable);
            }
        });
        // The right arrow does the same as activating the row: both go through activateColumn().
        table->setMoveRight([owner, weakTable]() {
            if (owner && weakTable) {
                owner->activateColumn(weakTable);
            }
        });
        // Still null for the root column, which is configured before the scroll view is created;
        // buildViews() sets it again there.
        table->wheelHandOff().setHorizontalScrollView(columnScrollView_);
        // Takes the column out of the Tab order until makeTabStopColumn() chooses it.
        table->setFocusPolicy(Qt::ClickFocus);
    }
}

// Existing column views are reused by position, and only the surplus at the end is removed or the
// shortage at the end is added. Going from [A, B] to [A, C] thus keeps both tables and reloads
// only those whose collection or rows differ.
void ReaderCollectionViewController::rebuildColumns(
    const ChannelReadingPresentation& presentation) {
    const std::vector<ChannelReadingPresentation> wanted = columnPresentations(presentation);
    while (columns_.size() > wanted.size()) {
        removeLastColumn();
    }
    const bool added = columns_.size() < wanted.size();
    while (columns_.size() < wanted.size()) {
        ReaderCollectionColumnView* view = makeColumnView();
        if (columnStrip_ != nullptr) {
            // The index is the count before the new column is recorded, which places the view just
            // ahead of the detail pane: with one column the new view goes in at 1 and the detail
            // moves to 2.
            columnStrip_->insertArrangedView(columns_.size(), view);
        }
        columns_.push_back({view, std::nullopt});
    }
    // The removal above may have taken the tab stop with it. Without a new one, Tab could no
    // longer enter the columns.
    if (interface_ == ChannelViewKind::browse &&
        (tabStopTable_.isNull() || columnIndexOf(tabStopTable_) < 0)) {
        makeTabStopColumn(currentTableView());
    }
    if (added) {
        // New columns take their places first, so that those out of view build no rows.
        layoutColumnStrip();
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        Column& column = columns_[i];
        const ChannelReadingPresentation& shown = wanted[i];
        // Has to be worked out before the column takes its new presentation on the next line, or
        // it would compare that presentation with itself.
        const bool changed = !column.presentation ||
                             collectionKey(*column.presentation) != collectionKey(shown) ||
                             !samePlacements(*column.presentation, shown);
        column.presentation = shown;
        ReaderPlacementTableView* table = column.view->tableView();
        if (changed) {
            table->reloadData();
        }
        const QString& prefix = column.view->identifierPrefix();
        QString name = prefix + u"-list"_s;
        // Names follow the position and are set again each time, since a column can turn from last
        // into ancestor and back. Three columns end in "-column-0", "-column-1" and "-list".
        if (i + 1 < wanted.size()) {
            name = prefix + u"-column-"_s + QString::number(i);
        }
        table->setObjectName(name);
        table->viewport()->setObjectName(name + u"-viewport"_s);
        changeAccessibleName(*table,
                             shown.collection().name + u", column "_s + QString::number(i + 1));
        column.view->emptyLabel()->setVisible(shown.placements().empty());
        // The selection is restored before the expanded row is set, because the latter is read
        // from selectedRow(). The last column opens nothing and gets -1.
        restoreColumnSelection(column);
        // An ancestor column selects the placement whose collection the next column shows.
        table->setExpandedRow(i + 1 < wanted.size() ? table->selectedRow() : -1);
    }
    // Needed even if no column was added, because removed columns leave more width to the detail
    // pane.
    layoutColumnStrip();
}

// ---- Scroll positions, focus and forgetting

void ReaderCollectionViewController::saveScrollOffsets() {
    if (suspended_ || !presentation_) {
        return;
    }
    for (const Column& column : columns_) {
        if (column.presentation && column.view) {
            listOffsets_.insert_or_assign(collectionKey(*column.presentation),
                                          column.view->tableView()->scrollOffset());
        }
    }
    if (const std::optional<DetailKey> key = selectedDetailKey()) {
        detailOffsets_.insert_or_assign(
            *key, detailController_->scrollView()->verticalScrollBar()->value());
    }
}

void ReaderCollectionViewController::restoreScrollOffsets() {
    if (!presentation_) {
        return;
    }
    for (const Column& column : columns_) {
        if (!column.presentation || !column.view) {
            continue;
        }
        ReaderPlacementTableView* table = column.view->tableView();
        // A saved offset wins, even over a selected row that lies outside the view. A list without
        // one shows its selected row, or else its top.
        if (const auto saved = listOffsets_.find(collectionKey(*column.presentation));
            saved != listOffsets_.end()) {
            table->setScrollOffset(saved->second);
        } else if (table->selectedRow() >= 0) {
            table->scrollRowToVisible(table->selectedRow());
        } else {
            table->setScrollOffset(0);
        }
    }
    // The same pane shows one item after another, so an item without a saved offset starts at the
    // top and does not inherit the previous item's position.
    int detailOffset = 0;
    if (const std::optional<DetailKey> key = selectedDetailKey()) {
        if (const auto saved = detailOffsets_.find(*key); saved != detailOffsets_.end()) {
            detailOffset = saved->second;
        }
    }
    detailController_->scrollView()->verticalScrollBar()->setValue(detailOffset);
}

// Gives none also when the selected id is not among the presented placements. selectedDetailKey()
// does not make that check and still returns a key in that case.
std::optional<ChannelPlacementPresentation>
ReaderCollectionViewController::selectedPlacement() const {
    if (!presentation_) {
        return std::nullopt;
    }
    const std::optional<QUuid> id = presentation_->location().selectedPlacementID();
    if (!id) {
        return std::nullopt;
    }
    for (const ChannelPlacementPresentation& placement : presentation_->placements()) {
        if (placement.id() == *id) {
            return placement;
        }
    }
    return std::nullopt;
}

std::optional<ReaderCollectionViewController::DetailKey>
ReaderCollectionViewController::selectedDetailKey() const {
    if (!presentation_) {
        return std::nullopt;
    }
    const std::optional<QUuid> id = presentation_->location().selectedPlacementID();
    if (!id) {
        return std::nullopt;
    }
    return DetailKey{collectionKey(*presentation_), *id};
}

void ReaderCollectionViewController::applyPendingListFocus() {
    // A tree view focused in a different window does not count and does not hold the focus back.
    if (qobject_cast<QTreeView*>(QApplication::focusWidget()) != nullptr &&
        QApplication::focusWidget()->window() == window()) {
        // The sidebar has the focus; the list does not take it away.
        pendingListFocus_ = false;
        return;
    }
    // Remembered until showEvent(), which tries again.
    if (!isInWindow()) {
        pendingListFocus_ = true;
        return;
    }
    currentTableView()->setFocus(Qt::OtherFocusReason);
    pendingListFocus_ = false;
}

// Does nothing in Bookmarks, which has no strip and keeps the detail beside the list.
void ReaderCollectionViewController::scrollDetailIntoView() {
    if (columnScrollView_ != nullptr) {
        revealInStrip(detailController_);
    }
}

// Keeps a single column in the Tab order by returning the previous one to click focus. For Browse
// only, with a table that is not null, since the scroll view is used without a check.
void ReaderCollectionViewController::makeTabStopColumn(ReaderPlacementTableView* table) {
    if (table == tabStopTable_) {
        return;
    }
    if (tabStopTable_) {
        tabStopTable_->setFocusPolicy(Qt::ClickFocus);
    }
    tabStopTable_ = table;
    table->setFocusPolicy(Qt::StrongFocus);
    columnScrollView_->setFocusProxy(table);
}

void ReaderCollectionViewController::focusDetail() {
    // The strip scrolls even if the detail has no control to focus or the view is not visible.
    scrollDetailIntoView();
    if (QWidget* control = detailController_->firstDetailControl(); control && isInWindow()) {
        control->setFocus(Qt::OtherFocusReason);
    }
}

void ReaderCollectionViewController::deactivateSurface() {
    if (!suspended_) {
        saveScrollOffsets();
    }
    // Raised after the save, because saveScrollOffsets() returns at once while it is set. A second
    // deactivation therefore leaves the first saved positions alone.
    suspended_ = true;
    ReaderImageView::updateImageViews(false, this);
}

void ReaderCollectionViewController::pruneState(
    const std::unordered_set<QUuid, UUIDHash>& channelIDs) {
    const auto listed = [&channelIDs](const QUuid& channel) {
        return channelIDs.contains(channel);
    };
    std::erase_if(listOffsets_, [&](const auto& entry) { return !listed(entry.first.channel); });
    std::erase_if(detailOffsets_,
                  [&](const auto& entry) { return !listed(entry.first.collection.channel); });
    std::erase_if(errors_,
                  [&](const auto& entry) { return !listed(entry.first.collection.channel); });
    std::erase_if(attempts_,
                  [&](const auto& entry) { return !listed(entry.first.collection.channel); });
    // With the presentation gone, the next present() finds no outgoing one and treats its
    // collection as new, which rebuilds the detail and focuses the list.
    if (presentation_ && !listed(presentation_->location().channelID)) {
        presentation_.reset();
        detailController_->showPlacementDetail(std::nullopt, {}, nullptr);
    }
    // The columns stay, empty: their presentations hold the removed Channel's snapshot.
    for (Column& column : columns_) {
        if (column.presentation && !listed(column.presentation->location().channelID)) {
            column.presentation.reset();
            if (column.view) {
                column.view->tableView()->reloadData();
            }
        }
    }
    // The resolver was built from the removed channel's snapshot, so keeping it could hold that
    // snapshot in memory.
    if (columnResolver_ && !listed(columnResolver_->channel)) {
        columnResolver_.reset();
    }
}

} // namespace orrisweave
