// How the collection controller answers its tables and turns the reader's selections, clicks,
// activations, menus and link buttons into requests to the Channel manager or link openings.

#include "app/collections/placement_cell_views.h"
#include "app/collections/placement_row_metrics.h"
#include "app/collections/reader_collection_column_view.h"
#include "app/collections/reader_collection_navigating.h"
#include "app/collections/reader_collection_view_controller.h"
#include "app/collections/reader_column_strip.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_closure_menu_item.h"
#include "app/shell/reader_url_opener.h"
#include "core/model/described_error.h"

#include <QClipboard>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr int emptyRowHeight = 76;
constexpr int bookmarkImagePixels = 64;
constexpr int browseImagePixels = 80;

// The description goes in as a sentence of its own: "No browser found." gives "Could not open this
// link. No browser found. Try Open in Browser again."
QString linkFailureMessage(const QString& description) {
    return u"Could not open this link. "_s + description + u" Try Open in Browser again."_s;
}

// Keeps openLink to URLs the placement itself presents: its primary link or, for a record, the
// text of a URL field among the remaining fields. Field text is parsed first, so the comparison is
// between ChannelURL values and not raw strings.
bool urlBelongsToPlacement(const ChannelURL& url, const ChannelPlacementPresentation& placement) {
    if (placement.primaryActionURL() == url) {
        return true;
    }
    if (!placement.record()) {
        return false;
    }
    for (const ChannelPresentedField& field : placement.record()->remainingFields()) {
        if (field.field->kind == ChannelFieldKind::url && field.value.isString() &&
            ChannelURL::parse(field.value.toString()) == url) {
            return true;
        }
    }
    return false;
}

// The result points into the presentation's own list, so it must not outlive that presentation.
const ChannelPlacementPresentation* placementWithID(const ChannelReadingPresentation& presentation,
                                                    const QUuid& id) {
    for (const ChannelPlacementPresentation& placement : presentation.placements()) {
        if (placement.id() == id) {
            return &placement;
        }
    }
    return nullptr;
}

// Gives the first row with this id, or -1 when the collection no longer holds it; callers test for
// a negative row before using it.
int rowOfPlacement(const ChannelReadingPresentation& presentation, const QUuid& id) {
    const auto& rows = presentation.placements();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].id() == id) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

} // namespace

// ---- The tables' data

ReaderCollectionViewController::Column*
ReaderCollectionViewController::columnOf(const ReaderPlacementTableView* table) {
    // The pointer leads into columns_. A navigation request can rebuild the columns, so look the
    // column up again after one instead of keeping this pointer.
    const int index = columnIndexOf(table);
    return index < 0 ? nullptr : &columns_[static_cast<std::size_t>(index)];
}

// Matches by table identity. A table that belongs to no current column gives -1, which the callers
// below treat as "do nothing", so a late call from a replaced table has no effect.
int ReaderCollectionViewController::columnIndexOf(const ReaderPlacementTableView* table) const {
    if (table == nullptr) {
        return -1;
    }
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].view && columns_[i].view->tableView() == table) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The one bounds check for row access. A row of -1 (nothing selected), a row past the end, an
// unknown table and a column without a presentation all give null. The pointer is good only until
// the column's presentation is replaced.
const ChannelPlacementPresentation*
ReaderCollectionViewController::placementPresentation(int row,
                                                      const ReaderPlacementTableView* table) {
    const int index = columnIndexOf(table);
    if (index < 0) {
        return nullptr;
    }
    const auto& shown = columns_[static_cast<std::size_t>(index)].presentation;
    if (!shown || row < 0 || row >= static_cast<int>(shown->placements().size())) {
        return nullptr;
    }
    return &shown->placements()[static_cast<std::size_t>(row)];
}

int ReaderCollectionViewController::numberOfRows(const ReaderPlacementTableView& table) {
    const int index = columnIndexOf(&table);
    if (index < 0 || !columns_[static_cast<std::size_t>(index)].presentation) {
        return 0;
    }
    return static_cast<int>(
        columns_[static_cast<std::size_t>(index)].presentation->placements().size());
}

// The height depends on the stored link error as well as on the placement, so a change in errors_
// must be followed by reloadPlacementRow or the table keeps a stale height. Browse also needs the
// row width because its summary wraps; Bookmarks lines do not.
int ReaderCollectionViewController::heightOfRow(const ReaderPlacementTableView& table, int row) {
    const ChannelPlacementPresentation* placement = placementPresentation(row, &table);
    if (placement == nullptr) {
        return emptyRowHeight;
    }
    const bool hasError = linkErrorMessage(*placement, &table).has_value();
    if (interface_ == ChannelViewKind::bookmarks) {
        return bookmarkRowHeight(*placement, hasError);
    }
    return browseRowHeight(*placement, hasError, table.rowWidth());
}

// Makes a new cell on each call, with the link error as it stands now. The cell does not follow
// later changes to errors_; reloadPlacementRow has the row built again.
QWidget* ReaderCollectionViewController::viewForRow(ReaderPlacementTableView& table, int row) {
    const ChannelPlacementPresentation* placement = placementPresentation(row, &table);
    if (placement == nullptr) {
        return nullptr;
    }
    const std::optional<QString> error = linkErrorMessage(*placement, &table);
    PlacementCellView* cell = nullptr;
    int pixels = browseImagePixels;
    if (interface_ == ChannelViewKind::bookmarks) {
        cell = new BookmarkCellView(*placement, error, rowLinkOpening(*placement));
        pixels = bookmarkImagePixels;
    } else {
        cell = new BrowseCellView(*placement, error);
    }
    ReaderImageView* media = cell->mediaView();
    // The active state is set before the image is requested, so a cell built while the controller
    // is suspended is already inactive when showImage runs.
    media->setActive(!suspended_);
    media->updateImageVisibility();
    media->showImage(placement->id(), placement->imageURL(), pixels, imageLoader_);
    return cell;
}

// The closure holds copies of the link and id, not the placement, because it may run after the
// presentation has been replaced. If the controller is gone, or the placement had no link, it does
// nothing. openLink then looks the id up in the presentation current at that time.
std::function<void()>
ReaderCollectionViewController::rowLinkOpening(const ChannelPlacementPresentation& placement) {
    QPointer<ReaderCollectionViewController> owner(this);
    const std::optional<ChannelURL> link = placement.primaryActionURL();
    const QUuid id = placement.id();
    return [owner, link, id]() {
        if (owner && link) {
            owner->openLink(*link, id, std::nullopt);
        }
    };
}

// A row as a screen reader meets it: its title, then what the row shows under it. A Browse row
// that opens a collection is expandable, and expanded while the next column shows that
// collection (rebuildColumns marks that row); a Bookmarks row's link button is the row's
// "Open in Browser" action.
ReaderPlacementRowAccessibility
ReaderCollectionViewController::rowAccessibility(int row, const ReaderPlacementTableView* table) {
    const ChannelPlacementPresentation* placement = placementPresentation(row, table);
    if (placement == nullptr) {
        return {};
    }
    const bool hasError = linkErrorMessage(*placement, table).has_value();
    ReaderPlacementRowAccessibility described;
    described.name = accessibleText(placement->title());
    if (interface_ == ChannelViewKind::bookmarks) {
        described.description = bookmarkRowDetails(*placement, hasError);
        if (placement->primaryActionURL()) {
            described.accessoryActionName = u"Open in Browser"_s;
            described.accessoryActionDescription = openRowLinkLabel(*placement);
            described.accessoryAction = rowLinkOpening(*placement);
        }
        return described;
    }
    described.description = browseRowDetails(*placement, hasError);
    described.opensColumn = placement->collection() != nullptr;
    // The table cannot be null here, since placementPresentation would have given null for it. A
    // record row reports false even if its number equals expandedRow.
    described.columnOpen = described.opensColumn && table->expandedRow() == row;
    return described;
}

// Looks up in two steps: collection and placement first, then the URL. Only the primary link's
// error reaches the row; a failure of another URL field is stored under the same key but shows up
// through the detail controller alone.
std::optional<QString>
ReaderCollectionViewController::linkErrorMessage(const ChannelPlacementPresentation& placement,
                                                 const ReaderPlacementTableView* table) {
    const int index = columnIndexOf(table);
    const std::optional<ChannelURL> link = placement.primaryActionURL();
    if (index < 0 || !link || !columns_[static_cast<std::size_t>(index)].presentation) {
        return std::nullopt;
    }
    const DetailKey key{collectionKey(*columns_[static_cast<std::size_t>(index)].presentation),
                        placement.id()};
    const auto item = errors_.find(key);
    if (item == errors_.end()) {
        return std::nullopt;
    }
    const auto message = item->second.find(*link);
    if (message == item->second.end()) {
        return std::nullopt;
    }
    return message->second;
}

// ---- Navigation requests

bool ReaderCollectionViewController::sendSelectPlacement(const std::optional<QUuid>& placementID) {
    // Without a manager the answer is false, the same as a refusal, so callers need one failure
    // path. The two methods below do the same.
    return channelManager_ && channelManager_->selectPlacement(placementID);
}

bool ReaderCollectionViewController::sendSelectPlacementInColumn(
    const std::optional<QUuid>& placementID, const std::vector<QUuid>& path) {
    return channelManager_ && channelManager_->selectPlacementInColumn(placementID, path);
}

bool ReaderCollectionViewController::sendDescendIntoCollection(const QUuid& placementID) {
    return channelManager_ && channelManager_->descendIntoCollection(placementID);
}

// ---- Selection, clicks and activation

void ReaderCollectionViewController::clickedPlacement(ReaderPlacementTableView* table) {
    // Asks for a clicked collection directly, without the comparison tableSelectionDidChange
    // makes, so clicking a collection that is already the stored selection still requests it.
    // Records and Bookmarks rows only take focus here.
    if (table == nullptr || table->clickedRow() < 0) {
        return;
    }
    // The request below can rebuild the columns and destroy this table before control returns, so
    // the table is watched and tested again before it gets focus.
    QPointer<ReaderPlacementTableView> clicked(table);
    const Column* column = columnOf(table);
    if (column == nullptr) {
        return;
    }
    if (interface_ == ChannelViewKind::browse && column->presentation) {
        const ChannelPlacementPresentation* placement =
            placementPresentation(table->clickedRow(), table);
        if (placement != nullptr && placement->collection() != nullptr) {
            // The id and path are copied out first: the manager hands over a new presentation
            // before the request returns, which can invalidate both the placement and the column.
            const QUuid id = placement->id();
            const std::vector<QUuid> path = column->presentation->location().collectionPath;
            sendSelectPlacementInColumn(id, path);
        }
    }
    if (clicked && isInWindow()) {
        clicked->setFocus(Qt::MouseFocusReason);
    }
}

// Turns a change made by the reader into a request. Changes the controller makes itself run with
// restoring_ set and are ignored; otherwise restoring a selection would send a new request.
void ReaderCollectionViewController::tableSelectionDidChange(ReaderPlacementTableView* table) {
    if (restoring_ || table == nullptr) {
        return;
    }
    const Column* column = columnOf(table);
    if (column == nullptr || !column->presentation) {
        return;
    }
    const ChannelPlacementPresentation* placement =
        placementPresentation(table->selectedRow(), table);
    // With no row selected the lookup gives null and the new id is empty, which asks the manager
    // to clear the selection.
    const std::optional<QUuid> newID =
        placement != nullptr ? std::optional(placement->id()) : std::nullopt;
    // Stops echoes. If the presentation already has A selected and the table reports A, nothing is
    // sent; the same goes for no selection on both sides.
    if (newID == column->presentation->location().selectedPlacementID()) {
        return;
    }
    QPointer<ReaderPlacementTableView> selecting(table);
    // Set only while the request runs, so code called back from the manager can tell which table
    // started it. It is cleared below whether the request succeeds or not.
    selectingTable_ = table;
    const std::vector<QUuid> path = column->presentation->location().collectionPath;
    const bool moved = interface_ == ChannelViewKind::bookmarks
                           ? sendSelectPlacement(newID)
                           : sendSelectPlacementInColumn(newID, path);
    // A refused request leaves the table showing a row the location does not have. If A was
    // selected, the reader picked B and the manager answered false, row A is selected again. The
    // column is looked up afresh because the request may have changed columns_.
    if (!moved && selecting) {
        if (const Column* refused = columnOf(selecting)) {
            restoring_ = true;
            restoreColumnSelection(*refused);
            restoring_ = false;
        }
    }
    selectingTable_ = nullptr;
}

// Makes the table match the column's presentation; an id that is missing from the placements
// clears the selection. The column must have a view, and callers set restoring_ around the call so
// that the change is not sent back as a request.
void ReaderCollectionViewController::restoreColumnSelection(const Column& column) {
    ReaderPlacementTableView* table = column.view->tableView();
    if (column.presentation) {
        if (const std::optional<QUuid> id = column.presentation->location().selectedPlacementID()) {
            const int row = rowOfPlacement(*column.presentation, *id);
            if (row >= 0) {
                table->selectRow(row);
                return;
            }
        }
    }
    table->deselectAll();
}

// Activation by kind: Bookmarks hands over to activateSelectedPlacement, a Browse record moves
// focus to the detail, and a Browse collection is opened and focus moves to the column after it.
void ReaderCollectionViewController::activateColumn(ReaderPlacementTableView* table) {
    const int index = columnIndexOf(table);
    if (index < 0 || !columns_[static_cast<std::size_t>(index)].presentation) {
        return;
    }
    const ChannelPlacementPresentation* placement =
        placementPresentation(table->selectedRow(), table);
    if (placement == nullptr) {
        return;
    }
    if (interface_ == ChannelViewKind::bookmarks) {
        activateSelectedPlacement();
        return;
    }
    if (placement->collection() == nullptr) {
        focusDetail();
        return;
    }
    const QUuid id = placement->id();
    // Copied for the same reason as in clickedPlacement: the request can replace the presentation
    // this path belongs to.
    const std::vector<QUuid> path =
        columns_[static_cast<std::size_t>(index)].presentation->location().collectionPath;
    sendSelectPlacementInColumn(id, path);
    // The index is a plain number and survives a rebuild, while the next column is read from
    // columns_ only after the request. Activating in column 1 looks for column 2, and the size
    // test covers the case where no such column exists.
    const auto next = static_cast<std::size_t>(index) + 1;
    if (next < columns_.size() && columns_[next].view) {
        ReaderCollectionColumnView* view = columns_[next].view;
        if (isInWindow()) {
            view->tableView()->setFocus(Qt::OtherFocusReason);
        }
        revealInStrip(view);
    }
}

// Moves focus one column back without asking the manager for anything, so the location and the
// open columns stay as they are. The first column (index 0) and an unknown table (-1) do nothing.
void ReaderCollectionViewController::moveLeft(ReaderPlacementTableView* table) {
    const int index = columnIndexOf(table);
    if (index <= 0) {
        return;
    }
    ReaderCollectionColumnView* previous = columns_[static_cast<std::size_t>(index) - 1].view;
    if (previous == nullptr) {
        return;
    }
    if (isInWindow()) {
        previous->tableView()->setFocus(Qt::OtherFocusReason);
    }
    revealInStrip(previous);
}

// The order of the tests decides the action: a collection is opened even if it also has a link, a
// Bookmarks record opens its link, and what is left shows its detail. The placement is held by
// value, so it outlasts a presentation change during the request.
void ReaderCollectionViewController::activateSelectedPlacement() {
    const std::optional<ChannelPlacementPresentation> placement = selectedPlacement();
    if (!placement) {
        return;
    }
    if (placement->collection() != nullptr) {
        sendDescendIntoCollection(placement->id());
        return;
    }
    if (interface_ == ChannelViewKind::bookmarks) {
        if (const std::optional<ChannelURL> link = placement->primaryActionURL()) {
            // With no id given, openLink takes the selected placement, which is the one whose link
            // this is.
            openLink(*link, std::nullopt, std::nullopt);
            return;
        }
    }
    focusDetail();
}

// ---- Links

void ReaderCollectionViewController::openLink(const ChannelURL& url,
                                              std::optional<QUuid> placementID,
                                              std::optional<ChannelReadingPresentation> given) {
    // URLs that cannot go to a browser are dropped before any attempt is recorded, so they leave
    // no error behind.
    if (!canOpenInBrowser(url)) {
        return;
    }
    // A caller may pass the presentation the link was shown in; otherwise the current one is used.
    // The choice sets where the id is looked up and which collection the outcome is filed under.
    const std::optional<ChannelReadingPresentation> presentation = given ? given : presentation_;
    if (!presentation) {
        return;
    }
    const std::optional<QUuid> id =
        placementID ? placementID : presentation->location().selectedPlacementID();
    if (!id) {
        return;
    }
    // The placement must still be in that presentation and must itself present the URL; a stale id
    // or an unrelated URL ends here without a message.
    const ChannelPlacementPresentation* placement = placementWithID(*presentation, *id);
    if (placement == nullptr || !urlBelongsToPlacement(url, *placement)) {
        return;
    }
    const DetailKey key{collectionKey(*presentation), *id};
    // Each opening gets its own token, and the newest one for a URL replaces the last. If attempt
    // 1 is still running when attempt 2 starts, the stored token is 2 and the late result of 1 is
    // dropped in finishLinkOpening.
    const QUuid attempt = QUuid::createUuid();
    attempts_[key].insert_or_assign(url, attempt);
    if (const auto stored = errors_.find(key); stored != errors_.end()) {
        stored->second.erase(url);
    }
    // Redraws at once so that an earlier error disappears while the new attempt runs. The token is
    // stored before the coroutine starts, because a QCoro task begins running immediately and
    // could finish within the call below.
    reloadPlacementRow(key, url);
    runLinkOpening(QPointer<ReaderCollectionViewController>(this), urlOpener_, url, key, attempt);
}

// Takes its arguments by value, so they live in the coroutine frame across the wait, and the
// shared pointer keeps the opener alive until it is done. The controller may be destroyed
// meanwhile; it is reached through the QPointer, tested after the wait, and the outcome is then
// dropped.
QCoro::Task<void>
ReaderCollectionViewController::runLinkOpening(QPointer<ReaderCollectionViewController> controller,
                                               std::shared_ptr<ReaderURLOpener> opener,
                                               ChannelURL url, DetailKey key, QUuid attempt) {
    std::optional<QString> failure;
    try {
        co_await opener->open(url);
    } catch (const DescribedError& error) {
        failure = linkFailureMessage(error.errorDescription());
    } catch (const std::exception& error) {
        failure = linkFailureMessage(QString::fromLocal8Bit(error.what()));
    }
    if (controller) {
        controller->finishLinkOpening(key, url, attempt, failure);
    }
}

// Stores the outcome of the newest attempt for this URL and refreshes what shows it. The token is
// left in place after a match; the next openLink for the URL overwrites it.
void ReaderCollectionViewController::finishLinkOpening(const DetailKey& key, const ChannelURL& url,
                                                       const QUuid& attempt,
                                                       const std::optional<QString>& failure) {
    const auto item = attempts_.find(key);
    if (item == attempts_.end()) {
        return;
    }
    const auto newest = item->second.find(url);
    if (newest == item->second.end() || newest->second != attempt) {
        // A later attempt owns the outcome.
        return;
    }
    if (failure) {
        errors_[key].insert_or_assign(url, *failure);
    } else {
        // This can leave an empty inner map under the key; linkErrorMessage searches by URL inside
        // it and so still reports no error.
        errors_[key].erase(url);
    }
    reloadPlacementRow(key, url);
}

// Brings each view of one placement up to date after errors_ changes. Every column is checked,
// since nothing here assumes that a collection is shown in just one, and columns that do not hold
// the placement are skipped.
void ReaderCollectionViewController::reloadPlacementRow(const DetailKey& key,
                                                        const ChannelURL& url) {
    for (const Column& column : columns_) {
        if (!column.presentation || !column.view ||
            collectionKey(*column.presentation) != key.collection) {
            continue;
        }
        const int row = rowOfPlacement(*column.presentation, key.placement);
        if (row < 0) {
            continue;
        }
        ReaderPlacementTableView* table = column.view->tableView();
        // An error line changes the row's height (by L(12) + 2), which can shift the content, so
        // the scroll offset is saved and put back afterwards.
        const int offset = table->scrollOffset();
        // Reloading may disturb the table's selection; the flag keeps tableSelectionDidChange from
        // taking that for the reader's choice.
        restoring_ = true;
        table->noteHeightOfRowChanged(row);
        table->reloadRow(row);
        restoring_ = false;
        table->setScrollOffset(offset);
    }
    // The detail is told only while it shows this placement. The message stays empty when errors_
    // has none for the URL, and passing it empty reports that there is no error now.
    if (selectedDetailKey() == key) {
        std::optional<QString> message;
        if (const auto item = errors_.find(key); item != errors_.end()) {
            if (const auto found = item->second.find(url); found != item->second.end()) {
                message = found->second;
            }
        }
        detailController_->updateLinkError(message, url);
    }
}

// Applies the same browser test as openLink, so a link that cannot be opened is not copied either.
// The clipboard is left untouched when either condition fails.
void ReaderCollectionViewController::copyLink(const ChannelURL& url) {
    if (!canOpenInBrowser(url) || pasteboard_ == nullptr) {
        return;
    }
    pasteboard_->clear();
    pasteboard_->setText(url.absoluteString());
}

// The menu has no parent and is not kept here, so the caller owns it and must delete it; its items
// are children of the menu and go with it. The actions hold copies and guarded pointers, because
// the rows can change while the menu is open.
QMenu* ReaderCollectionViewController::placementContextMenu(int row,
                                                            ReaderPlacementTableView* table) {
    const ChannelPlacementPresentation* placement = placementPresentation(row, table);
    const Column* column = columnOf(table);
    if (placement == nullptr || column == nullptr || !column->presentation) {
        return nullptr;
    }
    QPointer<ReaderCollectionViewController> owner(this);
    auto* menu = new QMenu;
    menu->setObjectName(u"placement-context-menu"_s);
    const QUuid id = placement->id();
    const std::optional<ChannelURL> link = placement->primaryActionURL();
    if (link && canOpenInBrowser(*link)) {
        // The column's presentation is copied into the action. In Browse the column may show a
        // different collection from presentation_, and looking the id up there could fail or file
        // the error under the wrong collection.
        const std::optional<ChannelReadingPresentation> shown = column->presentation;
        menu->addAction(new ReaderClosureMenuItem(
            u"Open in Browser"_s,
            [owner, url = *link, id, shown]() {
                if (owner) {
                    owner->openLink(url, id, shown);
                }
            },
            menu));
        menu->addAction(new ReaderClosureMenuItem(
            u"Copy Link"_s,
            [owner, url = *link]() {
                if (owner) {
                    owner->copyLink(url);
                }
            },
            menu));
    } else if (placement->collection() != nullptr) {
        // Offered only when there is no link to open. The column is found again when the item is
        // chosen, so the path sent is the one it has then and not the one from when the menu was
        // built; if the table has gone, nothing happens.
        QPointer<ReaderPlacementTableView> weakTable(table);
        menu->addAction(new ReaderClosureMenuItem(
            u"Open Collection"_s,
            [owner, weakTable, id]() {
                if (!owner || !weakTable) {
                    return;
                }
                const Column* current = owner->columnOf(weakTable);
                if (current == nullptr || !current->presentation) {
                    return;
                }
                if (owner->interface_ == ChannelViewKind::bookmarks) {
                    owner->sendDescendIntoCollection(id);
                } else {
                    const std::vector<QUuid> path =
                        current->presentation->location().collectionPath;
                    owner->sendSelectPlacementInColumn(id, path);
                }
            },
            menu));
    }
    // A placement with neither an openable link nor a collection gives null instead of an empty
    // menu, the same answer as for a row that does not exist.
    if (menu->actions().isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

} // namespace orrisweave
