#pragma once

#include "core/model/instant.h"
#include "core/reading/event.h"

#include <QString>
#include <QTimeZone>
#include <cstddef>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace orrisweave {

struct ChannelRecord;

// What the agenda orders and splits an event placement by, read without the event's texts.
struct ChannelAgendaEntry {
    ChannelEventPlacement::Identity id;
    ChannelEventSchedule schedule;
    QTimeZone timeZone;
    // The record the event is read from when it is needed whole; null when the entry was taken
    // from an event already resolved.
    const ChannelRecord* record = nullptr;
};

// The agenda's order of some entries at one moment, as positions in their list: "Upcoming" (not
// yet over, earliest start first), then "Past" (over, latest start first).
struct ChannelAgendaOrder {
    std::vector<std::size_t> upcoming;
    std::vector<std::size_t> past;
    // The earliest moment at which an upcoming event becomes past; absent without upcoming events.
    std::optional<Instant> nextBoundary;
};

// Of `count` events in agenda order, whose identities `idAt` gives, the position of the one to
// keep selected after a rebuild: the one with this identity, else another placement of the same
// record (smallest placement id text), else the first. Absent only when there are none.
std::optional<std::size_t>
keptAgendaSelection(std::size_t count,
                    const std::function<const ChannelEventPlacement::Identity&(std::size_t)>& idAt,
                    const std::optional<ChannelEventPlacement::Identity>& matching);

// One row of the Events list: a section header or an event.
class ChannelAgendaRow {
public:
    static ChannelAgendaRow section(QString title) { return ChannelAgendaRow(Section{title}); }
    static ChannelAgendaRow event(ChannelEventPlacement placement) {
        return ChannelAgendaRow(std::move(placement));
    }

    // The header's title; absent for an event row.
    std::optional<QString> sectionTitle() const;
    // The event row's placement; null for a header.
    const ChannelEventPlacement* event() const { return std::get_if<ChannelEventPlacement>(&row_); }

    friend bool operator==(const ChannelAgendaRow&, const ChannelAgendaRow&) = default;

private:
    struct Section {
        QString title;
        friend bool operator==(const Section&, const Section&) = default;
    };
    explicit ChannelAgendaRow(std::variant<Section, ChannelEventPlacement> row)
        : row_(std::move(row)) {}

    std::variant<Section, ChannelEventPlacement> row_;
};

// The events of an Events view split at one moment: "Upcoming" (not yet over, earliest start
// first), then "Past" (over, latest start first). A section without events has no header. Correct
// until `nextBoundary`, when the caller builds a new one.
struct ChannelEventAgenda {
    // Headers and events as the list shows them.
    std::vector<ChannelAgendaRow> rows;
    // The same events in the same order, without headers.
    std::vector<ChannelEventPlacement> events;
    // The earliest moment at which an upcoming event becomes past; absent without upcoming events.
    std::optional<Instant> nextBoundary;

    // The event to keep selected after a rebuild: the one with this identity, else another
    // placement of the same record (smallest placement id text), else the first event. Null only
    // when there are no events.
    const ChannelEventPlacement*
    event(const std::optional<ChannelEventPlacement::Identity>& matching) const;

    friend bool operator==(const ChannelEventAgenda&, const ChannelEventAgenda&) = default;
};

} // namespace orrisweave
