#pragma once

#include "app/management/channel_manager.h"
#include "app/shell/reader_selection_hand_over.h"
#include "app/shell/sidebar_cell_content.h"
#include "app/shell/sidebar_item.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QToolButton;

namespace orrisweave {

class SidebarCellView;
class SidebarModel;
class SidebarOutlineView;

// The left pane of the reader window: the fixed rows that lead to the welcome page and the
// public directory, then the followed Channels with their views. It mirrors the channel manager:
// it rebuilds its rows when the list changes ("ChannelManager.channelsDidChange"), selects the
// manager's selection when that changes ("ChannelManager.channelSelectionDidChange") and
// re-fills the rows on screen when refresh state changes ("ChannelManager.refreshStateDidChange").
// The user's selections go to the manager; expansions are stored in the library through the
// manager; dragging a Channel row between others stores a new order.
//
// Selecting rows and expanding items from code makes the outline call back synchronously; while
// the sidebar rebuilds or follows the manager (`restoring`), selects the manager's row
// (`adjustingSelection`) or a disclosure is under way (`disclosureDepth`), those calls are not
// handed back to the manager.
//
// A row the keyboard moves to is handed to the manager once the keys have rested
// (ReaderSelectionHandOver): the row's focus event goes out with the key, before the interface
// is built, and a quick second key replaces the first's hand-over. Until then the outline keeps
// the key's row when the manager tells its selection again; a selection made anywhere else
// (a script's Show, a link, a click) ends the waiting hand-over. Clicks and Return hand their row
// over at once. Main thread only.
class SidebarViewController final : public QWidget {
    Q_OBJECT

public:
    explicit SidebarViewController(QWidget* parent = nullptr);
    ~SidebarViewController() override;

    ChannelManager* channelManager() const { return channelManager_; }
    // Observes the manager and rebuilds. The manager must outlive the sidebar or be unset first.
    void setChannelManager(ChannelManager* manager);

    // Where a Channel's views come from: the manager's `sidebarViews` unless another lister is
    // set (a test stands in a listing that fails). Takes effect at the next rebuild.
    using ViewLister = std::function<std::vector<ChannelView>(const QUuid& channelID)>;
    void setViewLister(ViewLister lister) { viewLister_ = std::move(lister); }

    SidebarOutlineView* outlineView() const { return outlineView_; }
    SidebarModel* model() const { return model_; }

    // The observers' actions, also callable directly.
    void reloadChannels();
    void selectionChanged();
    void refreshVisibleRows();

    // Hands a row chosen in the outline to the manager, in place of any held-back keyboard move.
    void selectSidebarItem(const SidebarItem* item);
    // Whether a keyboard move is waiting to be handed to the manager.
    bool isHandOverPending() const { return handOver_.isPending(); }
    // How long the keys rest before their row is handed over.
    void setKeyRestTime(std::chrono::milliseconds rest) { handOver_.setRestTime(rest); }
    // Selects in the outline the row of the manager's selection, or the row a key moved to while
    // the manager has selected nothing since.
    void applyManagerSelection();
    // Moves the Channel to position `target` among the Channels: the order is stored, without
    // blocking the window, and the rows follow once it is; a failure is presented then. False,
    // changing nothing, for a Channel or position that is not in the list.
    bool acceptSidebarDrop(const QUuid& channelID, int target);
    static QCoro::Task<void> storeOrder(QPointer<ChannelManager> manager, std::vector<QUuid> ids);

    // What a row's cell shows, from the manager's state.
    SidebarRow sidebarRow(const SidebarItem& item, const QModelIndex& index) const;
    void configureSidebarCell(SidebarCellView& cell, const QModelIndex& index) const;
    void labelDisclosureButton(QToolButton& button, const QModelIndex& index) const;

    bool isRestoring() const { return restoring_; }
    int disclosureDepth() const { return disclosureDepth_; }

private:
    // What every row of one pass reads from the manager, read once per pass.
    struct RowFacts {
        QSet<QUuid> installed;
        QSet<QUuid> unviewed;
        std::optional<QUuid> readingChannel;
        std::optional<QString> readingViewName;
    };

    void observeChannelManager();
    std::vector<std::shared_ptr<SidebarItem>> buildSidebarItems();
    // The Channel's rows under it: its views, a status row, or nothing.
    std::vector<std::shared_ptr<SidebarItem>> channelChildren(const SidebarItem& item);
    void applyStoredExpansion();
    void refreshRows();
    const RowFacts& rowFacts() const;
    // The row of `selection`; none when it has none.
    const SidebarItem* selectionTarget(const ChannelSidebarSelection& selection) const;
    const SidebarItem* managerSelectionTarget() const;
    // What choosing the row asks of the manager; none for rows that ask nothing.
    static std::optional<ChannelSidebarSelection> choiceOf(const SidebarItem& item);
    void handOver(const ChannelSidebarSelection& choice);
    void outlineSelectionDidChange();
    void toggleDisclosure(const QModelIndex& index);
    void storeExpansion(const QModelIndex& index, bool expanded);
    std::optional<QUuid> savedLocationChannel() const;

    QPointer<ChannelManager> channelManager_;
    ViewLister viewLister_;
    SidebarModel* model_;
    SidebarOutlineView* outlineView_;
    QHash<QUuid, SidebarItem*> channelItems_;
    mutable std::optional<RowFacts> facts_;
    bool restoring_ = false;
    int disclosureDepth_ = 0;
    // Also the guard while the outline is put on the manager's row (`adjustingSelection`).
    ReaderSelectionHandOver<ChannelSidebarSelection> handOver_;
};

} // namespace orrisweave
