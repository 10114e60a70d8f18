/*
 * Serves pins as a flat list: data() turns a pin into its text, row identifier or id depending on
 * the role, and setPins() swaps the whole set inside a model reset, so indexes held from before
 * become invalid.
 */
#include "app/interface-views/map_pin_list_model.h"

#include "core/model/canonical_text.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

MapPinListModel::MapPinListModel(QObject* parent) : QAbstractListModel(parent) {}

void MapPinListModel::setPins(std::vector<ChannelMapPin> pins) {
    beginResetModel();
    pins_ = std::move(pins);
    endResetModel();
}

std::optional<int> MapPinListModel::rowOf(const QUuid& pinID) const {
    // A linear search from the top, so with duplicate ids the first row wins.
    for (std::size_t row = 0; row < pins_.size(); ++row) {
        if (pins_[row].id == pinID) {
            return int(row);
        }
    }
    return std::nullopt;
}

QString MapPinListModel::cellText(const ChannelMapPin& pin) {
    // A blank subtitle adds no newline: "Harbour" with "  " stays one line, with "Pier 4" it
    // becomes "Harbour\nPier 4".
    if (pin.subtitle && !isBlank(*pin.subtitle)) {
        return pin.title + u'\n' + *pin.subtitle;
    }
    return pin.title;
}

QString MapPinListModel::rowIdentifier(const QUuid& pinID) {
    return u"map-pin-"_s + pinID.toString(QUuid::WithoutBraces).toUpper();
}

int MapPinListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent reports none.
    return parent.isValid() ? 0 : int(pins_.size());
}

QVariant MapPinListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= pins_.size()) {
        return {};
    }
    const ChannelMapPin& pin = pins_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return cellText(pin);
    case IdentifierRole:
        return rowIdentifier(pin.id);
    case PinIDRole:
        return QVariant::fromValue(pin.id);
    default:
        return {};
    }
}

} // namespace orrisweave
