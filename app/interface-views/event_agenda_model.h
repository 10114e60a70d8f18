#pragma once

#include "core/reading/snapshot_agenda.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <memory>

namespace orrisweave {

class EventAgendaCell;

// The rows of one agenda, for the agenda table. Section rows are enabled but cannot be selected.
// Row heights, flags and the selection need no event's texts: only the rows drawn or otherwise
// asked for read their events.
class EventAgendaModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // "event-" and the placement id in upper case; empty for a section row. How tests and
        // tools find a row.
        IdentifierRole = Qt::UserRole + 1,
        // True for an event row.
        IsEventRole,
    };

    static constexpr int sectionRowHeight = 30;
    static constexpr int eventRowHeight = 100;

    explicit EventAgendaModel(QObject* parent = nullptr);

    // Replaces every row.
    void setAgenda(std::shared_ptr<const ChannelSnapshotAgenda> agenda);
    const ChannelSnapshotAgenda& agenda() const { return *agenda_; }
    // The row at that index, its event read if it was not yet; null outside the rows.
    const ChannelAgendaRow* row(int index) const;
    // Whether the row at that index is an event's, without reading the event.
    bool isEventRow(int index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::shared_ptr<const ChannelSnapshotAgenda> agenda_;
};

// Draws every agenda row with one EventAgendaCell ("event-agenda-cell"), configured for the row
// at hand; rows are 30 pixels high for a section and 100 for an event.
class EventAgendaCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit EventAgendaCellDelegate(const EventAgendaModel* model, QObject* parent = nullptr);
    ~EventAgendaCellDelegate() override;

    // The cell, configured for the row painted last.
    EventAgendaCell* cell() const { return cell_.get(); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const EventAgendaModel* model_;
    std::unique_ptr<EventAgendaCell> cell_;
};

} // namespace orrisweave
