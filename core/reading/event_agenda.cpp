/*
 * Splits event placements into upcoming and past at one moment, orders each part, and picks which
 * event stays selected after a rebuild. The ordering works on light entries and yields positions,
 * so it does not need the events' texts; building a full agenda reduces placements to such
 * entries, orders them, and copies the placements out by position. The selection search runs
 * separately, over a count and an identity lookup, and the agenda applies it to its own event
 * list.
 */
#include "core/reading/event_agenda.h"

#include "core/model/uuid_text.h"
#include "core/reading/event_resolver.h"

#include <algorithm>
#include <compare>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// When an event's boundary is not after now (a moment and an instant can differ in their last
// digits), the agenda is rebuilt a moment later rather than at a time already gone.
constexpr double boundaryNudgeSeconds = 0.001;

// Two ids in the order of their upper-case texts: the text spells the 16 bytes in order, each as
// two hexadecimal digits of fixed width, and digits sort below letters; so the numbers compare as
// the texts do, without making the texts.
struct TextOrderKey {
    // The defaulted comparison goes member by member in declaration order, so the half with the
    // leading bytes must stay first.
    quint64 high;
    quint64 low;
    friend auto operator<=>(const TextOrderKey&, const TextOrderKey&) = default;
};

// For 00112233-4455-6677-8899-aabbccddeeff, high is 0x0011223344556677 and low is
// 0x8899aabbccddeeff.
TextOrderKey textOrderKey(const QUuid& id) {
    quint64 low = 0;
    for (const uchar byte : id.data4) {
        low = low << 8 | byte;
    }
    return {quint64(id.data1) << 32 | quint64(id.data2) << 16 | id.data3, low};
}

// An entry with what the section order compares, worked out once per build.
struct SortEntry {
    // Index into the caller's list, carried through the sort because it is all that the result
    // keeps.
    std::size_t position;
    ChannelEventInstant startKey;
    TextOrderKey record;
    TextOrderKey placementKey;
};

SortEntry sortEntry(const ChannelAgendaEntry& entry, std::size_t position) {
    const ChannelEventSchedule::Timed* timed = entry.schedule.timedValue();
    // A timed event sorts by its own start; any other sorts by the moment its start date gives in
    // the event's own zone, so both kinds share one scale.
    const ChannelEventInstant startKey =
        timed ? timed->start : ChannelEventInstant(entry.schedule.startDate(entry.timeZone));
    return {position, startKey, textOrderKey(entry.id.recordID),
            textOrderKey(entry.id.placementID)};
}

// Equal starts go by record id text, then (same record) by placement id text, in both sections.
bool tieOrder(const SortEntry& x, const SortEntry& y) {
    if (x.record == y.record) {
        return x.placementKey < y.placementKey;
    }
    return x.record < y.record;
}

std::vector<std::size_t> sectionOrder(std::vector<SortEntry> entries, bool latestFirst) {
    std::stable_sort(entries.begin(), entries.end(), [&](const SortEntry& x, const SortEntry& y) {
        if (x.startKey != y.startKey) {
            // Only the start comparison is reversed for the past section; ties stay ascending in
            // both.
            return latestFirst ? y.startKey < x.startKey : x.startKey < y.startKey;
        }
        return tieOrder(x, y);
    });
    std::vector<std::size_t> positions;
    positions.reserve(entries.size());
    for (const SortEntry& entry : entries) {
        positions.push_back(entry.position);
    }
    return positions;
}

void appendSection(ChannelEventAgenda& agenda, const QString& title,
                   const std::vector<std::size_t>& positions,
                   const std::vector<ChannelEventPlacement>& placements) {
    if (positions.empty()) {
        return;
    }
    agenda.rows.push_back(ChannelAgendaRow::section(title));
    for (const std::size_t position : positions) {
        // Both lists are filled in the same step, which keeps their events in the same order.
        agenda.rows.push_back(ChannelAgendaRow::event(placements[position]));
        agenda.events.push_back(placements[position]);
    }
}

} // namespace

std::optional<QString> ChannelAgendaRow::sectionTitle() const {
    if (const Section* header = std::get_if<Section>(&row_)) {
        return header->title;
    }
    return std::nullopt;
}

ChannelAgendaOrder ChannelEventResolver::orderAgenda(const std::vector<ChannelAgendaEntry>& entries,
                                                     const std::function<Instant()>& now) {
    // Read once, so that every entry is judged against the same moment and none can land on the
    // wrong side because time passed during the loop.
    const Instant moment = now();
    std::vector<SortEntry> upcoming;
    std::vector<SortEntry> past;
    std::optional<Instant> nextBoundary;
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const ChannelAgendaEntry& entry = entries[position];
        if (entry.schedule.isPast(moment, entry.timeZone)) {
            past.push_back(sortEntry(entry, position));
            continue;
        }
        upcoming.push_back(sortEntry(entry, position));
        const Instant boundary = entry.schedule.endBoundary(entry.timeZone);
        // With now at 1000 s, boundaries at 1060 and 1030 give 1030; an upcoming entry whose
        // boundary is exactly 1000 gives 1000.001 instead.
        const Instant candidate =
            boundary > moment ? boundary : moment.addingSeconds(boundaryNudgeSeconds);
        if (!nextBoundary || candidate < *nextBoundary) {
            nextBoundary = candidate;
        }
    }
    return {sectionOrder(std::move(upcoming), false), sectionOrder(std::move(past), true),
            nextBoundary};
}

ChannelEventAgenda
ChannelEventResolver::buildAgenda(const std::vector<ChannelEventPlacement>& placements,
                                  const std::function<Instant()>& now) {
    std::vector<ChannelAgendaEntry> entries;
    entries.reserve(placements.size());
    for (const ChannelEventPlacement& placement : placements) {
        entries.push_back(
            {placement.id, placement.event.schedule, placement.event.timeZone, nullptr});
    }
    const ChannelAgendaOrder order = orderAgenda(entries, now);
    ChannelEventAgenda agenda;
    // Two more than the placements, for the two possible headers.
    agenda.rows.reserve(placements.size() + 2);
    agenda.events.reserve(placements.size());
    appendSection(agenda, u"Upcoming"_s, order.upcoming, placements);
    appendSection(agenda, u"Past"_s, order.past, placements);
    agenda.nextBoundary = order.nextBoundary;
    return agenda;
}

std::optional<std::size_t>
keptAgendaSelection(std::size_t count,
                    const std::function<const ChannelEventPlacement::Identity&(std::size_t)>& idAt,
                    const std::optional<ChannelEventPlacement::Identity>& matching) {
    if (count == 0) {
        return std::nullopt;
    }
    if (!matching) {
        return 0;
    }
    // Fallback while the scan goes on: an exact match further down still wins, so this is used
    // only after the whole list has been read.
    std::optional<std::size_t> sameRecord;
    QString sameRecordText;
    for (std::size_t position = 0; position < count; ++position) {
        const ChannelEventPlacement::Identity& id = idAt(position);
        if (id == *matching) {
            return position;
        }
        if (id.channelID == matching->channelID && id.viewID == matching->viewID &&
            id.recordID == matching->recordID) {
            QString text = upperCaseUUIDText(id.placementID);
            // If the wanted placement is gone and its record appears at position 2 with placement
            // text "B..." and at position 5 with "A...", the result is 5, whatever the agenda
            // order.
            if (!sameRecord || text < sameRecordText) {
                sameRecord = position;
                sameRecordText = std::move(text);
            }
        }
    }
    return sameRecord.value_or(0);
}

const ChannelEventPlacement*
ChannelEventAgenda::event(const std::optional<ChannelEventPlacement::Identity>& matching) const {
    // The lambda's reference return type matters: without it the lambda would return a copy, and
    // the reference handed on would dangle.
    const std::optional<std::size_t> kept = keptAgendaSelection(
        events.size(), [this](std::size_t position) -> const auto& { return events[position].id; },
        matching);
    // Points into this agenda's own list, so it is valid only while that list is unchanged.
    return kept ? &events[*kept] : nullptr;
}

} // namespace orrisweave
