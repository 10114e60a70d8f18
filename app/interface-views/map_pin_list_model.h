#pragma once

#include "core/reading/map_pin.h"

#include <QAbstractListModel>
#include <QUuid>
#include <optional>
#include <vector>

namespace orrisweave {

// The pins of a Map view in authored order, one row each, for the map panel's pin list.
class MapPinListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // "map-pin-" followed by the pin id in upper case: how tests and tools find a row.
        IdentifierRole = Qt::UserRole + 1,
        PinIDRole,
    };

    explicit MapPinListModel(QObject* parent = nullptr);

    // Replaces every row.
    void setPins(std::vector<ChannelMapPin> pins);
    const std::vector<ChannelMapPin>& pins() const { return pins_; }
    // The row of the pin with that id; none when no row shows it.
    std::optional<int> rowOf(const QUuid& pinID) const;

    // The title, then on a second line the subtitle when it is not blank (shown untrimmed).
    static QString cellText(const ChannelMapPin& pin);
    static QString rowIdentifier(const QUuid& pinID);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ChannelMapPin> pins_;
};

} // namespace orrisweave
