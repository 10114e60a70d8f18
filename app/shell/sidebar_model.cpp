/*
 * Serves the sidebar's rows as a tree, with fixed rows and Channels at the root and each Channel's
 * children below. An index carries a plain pointer to its SidebarItem, whose `row` and `parent`
 * lead back up without a search, so resetItems has to number the items before indexes are made
 * from them. resetItems compares a new list with shownRows_: the same items in the same places go
 * to reportChangedData, anything else causes a reset. prefixItems_ and items_ keep the rows alive,
 * while shownRows_ only watches them and remembers their last reported texts.
 */
#include "app/shell/sidebar_model.h"

#include "app/shell/plain_text.h"

#include <QMimeData>
#include <algorithm>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<SidebarItem> fixedItem(SidebarItem::Kind kind, QString title) {
    auto item = std::make_shared<SidebarItem>();
    item->kind = kind;
    item->title = std::move(title);
    return item;
}

// The title alone, without the cost of describing the whole row.
QString titleOf(const SidebarItem& item) {
    switch (item.kind) {
    case SidebarItem::Kind::group:
        return item.title;
    case SidebarItem::Kind::welcome:
        return u"Welcome"_s;
    case SidebarItem::Kind::directory:
        return u"Browse Channels"_s;
    case SidebarItem::Kind::channel:
        // Relies on `channel` being set on rows of this kind.
        return item.channel->name;
    case SidebarItem::Kind::view:
        return item.view.name;
    case SidebarItem::Kind::status:
        // A fixed sentence, since a status item's own `title` holds the failure's description,
        // which reaches the view through the describer.
        return u"Couldn\u2019t restore saved views"_s;
    }
    return {};
}

QStringList partIdentifiers(const SidebarCellContent& content) {
    QStringList identifiers;
    if (content.isUpdateDotVisible) {
        identifiers.append(content.updateDotIdentifier);
    }
    if (content.isRefreshing) {
        identifiers.append(u"channel-refresh-spinner"_s);
    }
    return identifiers;
}

std::optional<QUuid> droppedChannel(const QMimeData* data) {
    // Reads back the text mimeData writes. Missing or malformed text gives a null QUuid, which is
    // returned as no Channel.
    const QUuid id(QString::fromUtf8(data->data(SidebarModel::dragMimeType())).trimmed());
    return id.isNull() ? std::nullopt : std::optional(id);
}

} // namespace

QString SidebarModel::dragMimeType() {
    return u"application/x-org.orrisweave.reader.installed-channel"_s;
}

SidebarModel::SidebarModel(QObject* parent)
    : QAbstractItemModel(parent), prefixItems_{fixedItem(SidebarItem::Kind::group, u"Orrisweave"_s),
                                               fixedItem(SidebarItem::Kind::welcome, {}),
                                               fixedItem(SidebarItem::Kind::directory, {}),
                                               fixedItem(SidebarItem::Kind::group, u"Channels"_s)} {
    // The fixed rows are numbered 0 to 3 once; resetItems never touches them.
    for (int row = 0; row < prefixCount; ++row) {
        prefixItems_[static_cast<std::size_t>(row)]->row = row;
    }
}

SidebarModel::~SidebarModel() = default;

void SidebarModel::resetItems(std::vector<std::shared_ptr<SidebarItem>> items) {
    if (showsRows(items)) {
        // The items are the same and in the same places, so their `row` and `parent` still hold
        // and no index becomes invalid.
        items_ = std::move(items);
        reportChangedData();
        return;
    }
    beginResetModel();
    // This may free the old items, to which existing indexes point, so it has to happen inside the
    // reset.
    items_ = std::move(items);
    shownRows_.clear();
    // Channel rows count on from the fixed ones: the first is row 4, the second row 5. Their
    // children count from 0.
    int row = prefixCount;
    for (const std::shared_ptr<SidebarItem>& item : items_) {
        item->parent = nullptr;
        item->row = row++;
        // The reference is used only until the next emplace_back, which may move the elements.
        ShownRow& shown = shownRows_.emplace_back(ShownRow{item, {}, {}, {}});
        int childRow = 0;
        for (const std::shared_ptr<SidebarItem>& child : item->children) {
            // A plain pointer, since the parent already owns the child and shared ownership both
            // ways would keep both alive for good.
            child->parent = item.get();
            child->row = childRow++;
            shown.children.emplace_back(child);
        }
    }
    endResetModel();
    // Read once the rows are in place: what a row says may depend on where it is.
    for (ShownRow& shown : shownRows_) {
        // The lock succeeds because items_ holds each of these items.
        const std::shared_ptr<SidebarItem> item = shown.item.lock();
        shown.texts = textsOf(*item);
        for (const std::shared_ptr<SidebarItem>& child : item->children) {
            shown.childTexts.push_back(textsOf(*child));
        }
    }
}

SidebarModel::RowTexts SidebarModel::textsOf(const SidebarItem& item) const {
    RowTexts texts{titleOf(item), {}};
    // Without a describer the content stays at its defaults, so only a changed title counts as a
    // change.
    if (describer_) {
        texts.content = describer_(item, indexOf(&item));
    }
    return texts;
}

// Compares with shownRows_ and not with items_: the items are reused between rebuilds, so a
// Channel in items_ may already hold its new children, and the difference would go unseen.
bool SidebarModel::showsRows(const std::vector<std::shared_ptr<SidebarItem>>& items) const {
    const auto sameItems = [](const std::vector<std::weak_ptr<SidebarItem>>& shown,
                              const std::vector<std::shared_ptr<SidebarItem>>& given) {
        return std::equal(shown.begin(), shown.end(), given.begin(), given.end(),
                          [](const std::weak_ptr<SidebarItem>& was,
                             const std::shared_ptr<SidebarItem>& is) { return was.lock() == is; });
    };
    return std::equal(shownRows_.begin(), shownRows_.end(), items.begin(), items.end(),
                      [&](const ShownRow& was, const std::shared_ptr<SidebarItem>& is) {
                          return was.item.lock() == is && sameItems(was.children, is->children);
                      });
}

void SidebarModel::reportChangedData() {
    const auto report = [this](const SidebarItem& item, RowTexts& shown) {
        RowTexts now = textsOf(item);
        if (now != shown) {
            // The texts are remembered as they are reported, so the next pass compares with what
            // the view last heard. If one title among three Channels changed, one dataChanged goes
            // out.
            shown = std::move(now);
            const QModelIndex index = indexOf(&item);
            Q_EMIT dataChanged(index, index);
        }
    };
    for (ShownRow& shown : shownRows_) {
        const std::shared_ptr<SidebarItem> item = shown.item.lock();
        report(*item, shown.texts);
        // showsRows has confirmed that the children are those recorded, so one position fits both
        // lists.
        for (std::size_t child = 0; child < item->children.size(); ++child) {
            report(*item->children[child], shown.childTexts[child]);
        }
    }
}

SidebarItem* SidebarModel::itemAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<SidebarItem*>(index.internalPointer()) : nullptr;
}

QModelIndex SidebarModel::indexOf(const SidebarItem* item) const {
    if (item == nullptr) {
        return {};
    }
    // The item's own `row` is trusted here, so the result is right only once the item has been
    // numbered.
    return createIndex(item->row, 0, const_cast<SidebarItem*>(item));
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const {
    // Refusing negative rows here keeps the casts to std::size_t below from turning them into huge
    // positions.
    if (column != 0 || row < 0) {
        return {};
    }
    if (!parent.isValid()) {
        if (row < prefixCount) {
            return createIndex(row, 0, prefixItems_[static_cast<std::size_t>(row)].get());
        }
        // Row 5 at the root is items_[1]; a row past the last Channel gives an invalid index.
        const auto position = static_cast<std::size_t>(row - prefixCount);
        return position < items_.size() ? createIndex(row, 0, items_[position].get())
                                        : QModelIndex();
    }
    const SidebarItem* owner = itemAt(parent);
    if (owner == nullptr || static_cast<std::size_t>(row) >= owner->children.size()) {
        return {};
    }
    return createIndex(row, 0, owner->children[static_cast<std::size_t>(row)].get());
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const {
    const SidebarItem* item = itemAt(child);
    // Root items have no parent item, and an invalid index tells the view they are at the top.
    return item && item->parent ? indexOf(item->parent) : QModelIndex();
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return prefixCount + static_cast<int>(items_.size());
    }
    // Only the first column has children, as is usual for Qt's tree models.
    if (parent.column() != 0) {
        return 0;
    }
    const SidebarItem* item = itemAt(parent);
    return item ? static_cast<int>(item->children.size()) : 0;
}

int SidebarModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool SidebarModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    const SidebarItem* item = itemAt(index);
    if (item == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return titleOf(*item);
    case KindRole:
        return static_cast<int>(item->kind);
    case IdentifierRole:
        if (item->kind == SidebarItem::Kind::channel) {
            return item->channel->id;
        }
        return item->kind == SidebarItem::Kind::view ? QVariant(item->view.id) : QVariant();
    case Qt::AccessibleDescriptionRole:
    case Qt::ToolTipRole:
    case PartIdentifiersRole: {
        // The title, kind and identifier do not need the describer; these three roles are empty
        // without it.
        if (!describer_) {
            return {};
        }
        const SidebarCellContent content = describer_(*item, index);
        if (role == Qt::AccessibleDescriptionRole) {
            return content.help;
        }
        if (role == Qt::ToolTipRole) {
            return content.toolTip ? plainToolTip(*content.toolTip) : QVariant();
        }
        return partIdentifiers(content);
    }
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    const SidebarItem* item = itemAt(index);
    if (item == nullptr) {
        // The root takes the dropped Channel rows.
        return Qt::ItemIsDropEnabled;
    }
    switch (item->kind) {
    case SidebarItem::Kind::group:
    case SidebarItem::Kind::status:
        // Enabled, so not drawn greyed out, but not selectable: headers and failures cannot be
        // chosen.
        return Qt::ItemIsEnabled;
    case SidebarItem::Kind::channel:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    case SidebarItem::Kind::welcome:
    case SidebarItem::Kind::directory:
    case SidebarItem::Kind::view:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    return Qt::NoItemFlags;
}

QStringList SidebarModel::mimeTypes() const {
    return {dragMimeType()};
}

// The first Channel among the indexes is the one dragged, and the caller owns the returned data.
// Without a Channel the result is null, and the view starts no drag.
QMimeData* SidebarModel::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& index : indexes) {
        const SidebarItem* item = itemAt(index);
        if (item && item->kind == SidebarItem::Kind::channel) {
            auto* data = new QMimeData;
            data->setData(dragMimeType(),
                          item->channel->id.toString(QUuid::WithoutBraces).toUpper().toUtf8());
            return data;
        }
    }
    return nullptr;
}

bool SidebarModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                   const QModelIndex& parent) const {
    // A drop on the empty area arrives with row -1 and fails the row test. Row 4, the gap above
    // the first Channel, is the lowest accepted.
    return data != nullptr && action == Qt::MoveAction && !parent.isValid() && row >= prefixCount &&
           data->hasFormat(dragMimeType());
}

bool SidebarModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) {
        return false;
    }
    const std::optional<QUuid> channelID = droppedChannel(data);
    if (!channelID || !dropHandler_) {
        return false;
    }
    // The handler gets a gap among the Channels, counted with the dragged one still in place: row
    // 6 becomes target 2, the gap above the third Channel. The model moves nothing itself; a new
    // order arrives through resetItems.
    return dropHandler_(*channelID, row - prefixCount);
}

} // namespace orrisweave
