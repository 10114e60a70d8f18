#pragma once

#include "app/shell/sidebar_cell_content.h"
#include "app/shell/sidebar_item.h"

#include <QAbstractItemModel>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

namespace orrisweave {

// The sidebar's rows for the outline view: the four fixed rows (header "Orrisweave", "Welcome",
// "Browse Channels", header "Channels"), then one row per followed Channel with its views as
// children. The Channel rows are siblings of the fixed rows. A new list of Channels replaces the
// old one by a reset. What a row says (title, help, tool tip, identifiers of its parts) comes from
// the describer the sidebar sets. Channel rows can be dragged; a drop is accepted only between
// Channel rows at the root, never on a row. Main thread only.
class SidebarModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    static constexpr int prefixCount = 4;

    enum Role {
        // The row's SidebarItem::Kind, as an int.
        KindRole = Qt::UserRole + 1,
        // The accessibility identifiers of the row's parts that show ("channel-update-dot",
        // "interface-update-dot", "channel-refresh-spinner"), as a QStringList.
        PartIdentifiersRole,
        // A Channel row's Channel id, a view row's view id.
        IdentifierRole,
    };

    // The type under which a dragged Channel travels, as its upper-case UUID text.
    static QString dragMimeType();

    using Describer = std::function<SidebarCellContent(const SidebarItem&, const QModelIndex&)>;
    using DropHandler = std::function<bool(const QUuid& channelID, int target)>;

    explicit SidebarModel(QObject* parent = nullptr);
    ~SidebarModel() override;

    void setDescriber(Describer describer) { describer_ = std::move(describer); }
    void setDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }

    const std::vector<std::shared_ptr<SidebarItem>>& prefixItems() const { return prefixItems_; }
    const SidebarItem* welcomeItem() const { return prefixItems_[1].get(); }
    const SidebarItem* directoryItem() const { return prefixItems_[2].get(); }
    const std::vector<std::shared_ptr<SidebarItem>>& items() const { return items_; }
    // Replaces the Channel rows: a model reset, or only a change of data when the rows are the
    // same items in the same places as before.
    void resetItems(std::vector<std::shared_ptr<SidebarItem>> items);

    SidebarItem* itemAt(const QModelIndex& index) const;
    QModelIndex indexOf(const SidebarItem* item) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    // Only between Channel rows at the root: `row` at least prefixCount, no parent.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    std::vector<std::shared_ptr<SidebarItem>> prefixItems_;
    std::vector<std::shared_ptr<SidebarItem>> items_;
    Describer describer_;
    DropHandler dropHandler_;

    // What a row says, as the view was last told of it.
    struct RowTexts {
        QString title;
        SidebarCellContent content;
        friend bool operator==(const RowTexts&, const RowTexts&) = default;
    };
    // The Channel rows and their children as the view was last told of them, by identity and
    // by what they say. A reset would end every row's accessible object, also the one a screen
    // reader is about to read, so rows that stay in place are only reported as changed, and only
    // those whose texts did: each report has assistive tools read the row again.
    struct ShownRow {
        std::weak_ptr<SidebarItem> item;
        RowTexts texts;
        std::vector<std::weak_ptr<SidebarItem>> children;
        std::vector<RowTexts> childTexts;
    };
    bool showsRows(const std::vector<std::shared_ptr<SidebarItem>>& items) const;
    RowTexts textsOf(const SidebarItem& item) const;
    void reportChangedData();
    std::vector<ShownRow> shownRows_;
};

} // namespace orrisweave
