/*
 * Lays an agenda out as a flat list of numbers, each an entry's position or a header marker, with
 * upcoming events before past ones. The constructor orders the entries and fixes this list; row()
 * later turns a number into a finished row and keeps it under the same index. Searches by identity
 * read only the entries, so they resolve no event.
 */
#include "core/reading/snapshot_agenda.h"

#include "core/reading/event_resolver.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace orrisweave {

// Null `entries` become an empty list, so later code can dereference entries_ unchecked. order_ is
// computed from entries_ and so must stay declared after it.
ChannelSnapshotAgenda::ChannelSnapshotAgenda(ChannelSnapshotPtr snapshot, Entries entries,
                                             Instant now)
    : snapshot_(std::move(snapshot)),
      entries_(entries ? std::move(entries)
                       : std::make_shared<const std::vector<ChannelAgendaEntry>>()),
      order_(ChannelEventResolver::orderAgenda(*entries_, [now] { return now; })) {
    rows_.reserve(eventCount() + 2);
    eventRows_.reserve(eventCount());
    for (const auto& [header, positions] :
         {std::pair{upcomingHeader, &order_.upcoming}, std::pair{pastHeader, &order_.past}}) {
        // An empty section gets no header. Two upcoming events and one past give header, event,
        // event, header, event, with eventRows_ holding 1, 2, 4.
        if (positions->empty()) {
            continue;
        }
        rows_.push_back(header);
        for (const std::size_t position : *positions) {
            eventRows_.push_back(rows_.size());
            rows_.push_back(position);
        }
    }
    built_.resize(rows_.size());
}

bool ChannelSnapshotAgenda::isEventRow(std::size_t row) const {
    return row < rows_.size() && rows_[row] != upcomingHeader && rows_[row] != pastHeader;
}

// built_ keeps its size after construction, so a returned pointer stays valid as long as the
// agenda does.
const ChannelAgendaRow* ChannelSnapshotAgenda::row(std::size_t row) const {
    if (row >= rows_.size()) {
        return nullptr;
    }
    std::unique_ptr<const ChannelAgendaRow>& built = built_[row];
    if (!built) {
        const std::size_t position = rows_[row];
        if (position == upcomingHeader || position == pastHeader) {
            built = std::make_unique<const ChannelAgendaRow>(
                ChannelAgendaRow::section(position == upcomingHeader ? u"Upcoming"_s : u"Past"_s));
        } else {
            built = std::make_unique<const ChannelAgendaRow>(
                ChannelAgendaRow::event(resolve((*entries_)[position])));
            ++resolvedEvents_;
        }
    }
    return built.get();
}

ChannelEventPlacement ChannelSnapshotAgenda::resolve(const ChannelAgendaEntry& entry) const {
    if (entry.record) {
        try {
            return {entry.id, ChannelEventResolver::resolveEvent(*entry.record, zones_)};
        } catch (const std::exception&) {
            // Only a snapshot that skipped the manifest validator can get here, which checks
            // every event whole: its row keeps the dates that placed it, without texts.
        }
    }
    // An entry without a record ends here too, with an empty title.
    return {entry.id,
            ChannelEvent{entry.id.recordID, QString(), entry.schedule, entry.timeZone,
                         QString::fromUtf8(entry.timeZone.id()), false, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
}

std::optional<std::size_t>
ChannelSnapshotAgenda::rowOf(const ChannelEventPlacement::Identity& identity) const {
    for (const std::size_t row : eventRows_) {
        if ((*entries_)[rows_[row]].id == identity) {
            return row;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> ChannelSnapshotAgenda::keptSelectionRow(
    const std::optional<ChannelEventPlacement::Identity>& matching) const {
    // The choice is made in event numbers, which skip headers, and then mapped back: with
    // eventRows_ 1, 2, 4, event 2 is row 4.
    const std::optional<std::size_t> kept = keptAgendaSelection(
        eventRows_.size(),
        [this](std::size_t event) -> const auto& {
            return (*entries_)[rows_[eventRows_[event]]].id;
        },
        matching);
    return kept ? std::optional(eventRows_[*kept]) : std::nullopt;
}

} // namespace orrisweave
