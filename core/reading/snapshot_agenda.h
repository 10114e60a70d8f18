#pragma once

#include "core/model/channel_snapshot.h"
#include "core/reading/event_agenda.h"
#include "core/reading/event_time_zone.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orrisweave {

// The agenda of an Events view of one snapshot at one moment, with the rows of
// ChannelEventAgenda. The order comes from each placement's dates and zone alone; an event row is
// read whole from its record only when it is asked for, and kept, so that a list of many events
// reads only the rows it draws. Not for use by several threads at once.
class ChannelSnapshotAgenda final {
public:
    using Entries = std::shared_ptr<const std::vector<ChannelAgendaEntry>>;

    // No rows.
    ChannelSnapshotAgenda() : ChannelSnapshotAgenda(nullptr, nullptr, Instant()) {}
    // The agenda of `entries`, read from `snapshot`, at `now`.
    ChannelSnapshotAgenda(ChannelSnapshotPtr snapshot, Entries entries, Instant now);

    std::size_t rowCount() const { return rows_.size(); }
    std::size_t eventCount() const { return order_.upcoming.size() + order_.past.size(); }
    // The earliest moment at which an upcoming event becomes past; absent without upcoming events.
    const std::optional<Instant>& nextBoundary() const { return order_.nextBoundary; }

    // Whether the row is an event's, without reading the event; false outside the rows.
    bool isEventRow(std::size_t row) const;
    // The row, with its event read on first ask; null outside the rows.
    const ChannelAgendaRow* row(std::size_t row) const;
    // The row of the placement with this identity.
    std::optional<std::size_t> rowOf(const ChannelEventPlacement::Identity& identity) const;
    // The row of the event to keep selected after a rebuild, chosen as ChannelEventAgenda::event
    // chooses it. Absent only when there are no events.
    std::optional<std::size_t>
    keptSelectionRow(const std::optional<ChannelEventPlacement::Identity>& matching) const;
    // How many event rows have been read whole.
    std::size_t resolvedEventCount() const { return resolvedEvents_; }

private:
    // A row's entry position, or one of the two headers.
    static constexpr std::size_t upcomingHeader = std::size_t(-1);
    static constexpr std::size_t pastHeader = std::size_t(-2);

    ChannelEventPlacement resolve(const ChannelAgendaEntry& entry) const;

    ChannelSnapshotPtr snapshot_;
    Entries entries_;
    ChannelAgendaOrder order_;
    std::vector<std::size_t> rows_;
    // The event rows in order, as row numbers.
    std::vector<std::size_t> eventRows_;
    mutable std::vector<std::unique_ptr<const ChannelAgendaRow>> built_;
    mutable ChannelTimeZoneCache zones_;
    mutable std::size_t resolvedEvents_ = 0;
};

} // namespace orrisweave
