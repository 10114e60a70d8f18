#pragma once

#include "core/model/instant.h"
#include "core/reading/event.h"

#include <QString>
#include <optional>
#include <variant>
#include <vector>

namespace orrisweave {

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
