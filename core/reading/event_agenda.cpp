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
    quint64 high;
    quint64 low;
    friend auto operator<=>(const TextOrderKey&, const TextOrderKey&) = default;
};

TextOrderKey textOrderKey(const QUuid& id) {
    quint64 low = 0;
    for (const uchar byte : id.data4) {
        low = low << 8 | byte;
    }
    return {quint64(id.data1) << 32 | quint64(id.data2) << 16 | id.data3, low};
}

// A placement with what the section order compares, worked out once per build.
struct SortEntry {
    const ChannelEventPlacement* placement;
    ChannelEventInstant startKey;
    TextOrderKey record;
    TextOrderKey placementKey;
};

SortEntry sortEntry(const ChannelEventPlacement& placement) {
    const ChannelEvent& event = placement.event;
    const ChannelEventSchedule::Timed* timed = event.schedule.timedValue();
    const ChannelEventInstant startKey =
        timed ? timed->start : ChannelEventInstant(event.schedule.startDate(event.timeZone));
    return {&placement, startKey, textOrderKey(placement.id.recordID),
            textOrderKey(placement.id.placementID)};
}

// Equal starts go by record id text, then (same record) by placement id text, in both sections.
bool tieOrder(const SortEntry& x, const SortEntry& y) {
    if (x.record == y.record) {
        return x.placementKey < y.placementKey;
    }
    return x.record < y.record;
}

void appendSection(ChannelEventAgenda& agenda, const QString& title, std::vector<SortEntry> entries,
                   bool latestFirst) {
    if (entries.empty()) {
        return;
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const SortEntry& x, const SortEntry& y) {
        if (x.startKey != y.startKey) {
            return latestFirst ? y.startKey < x.startKey : x.startKey < y.startKey;
        }
        return tieOrder(x, y);
    });
    agenda.rows.push_back(ChannelAgendaRow::section(title));
    for (const SortEntry& entry : entries) {
        agenda.rows.push_back(ChannelAgendaRow::event(*entry.placement));
        agenda.events.push_back(*entry.placement);
    }
}

} // namespace

std::optional<QString> ChannelAgendaRow::sectionTitle() const {
    if (const Section* header = std::get_if<Section>(&row_)) {
        return header->title;
    }
    return std::nullopt;
}

ChannelEventAgenda
ChannelEventResolver::buildAgenda(const std::vector<ChannelEventPlacement>& placements,
                                  const std::function<Instant()>& now) {
    const Instant moment = now();
    std::vector<SortEntry> upcoming;
    std::vector<SortEntry> past;
    std::optional<Instant> nextBoundary;
    for (const ChannelEventPlacement& placement : placements) {
        const ChannelEvent& event = placement.event;
        if (event.schedule.isPast(moment, event.timeZone)) {
            past.push_back(sortEntry(placement));
            continue;
        }
        upcoming.push_back(sortEntry(placement));
        const Instant boundary = event.schedule.endBoundary(event.timeZone);
        const Instant candidate =
            boundary > moment ? boundary : moment.addingSeconds(boundaryNudgeSeconds);
        if (!nextBoundary || candidate < *nextBoundary) {
            nextBoundary = candidate;
        }
    }
    ChannelEventAgenda agenda;
    agenda.rows.reserve(placements.size() + 2);
    agenda.events.reserve(placements.size());
    appendSection(agenda, u"Upcoming"_s, std::move(upcoming), false);
    appendSection(agenda, u"Past"_s, std::move(past), true);
    agenda.nextBoundary = nextBoundary;
    return agenda;
}

const ChannelEventPlacement*
ChannelEventAgenda::event(const std::optional<ChannelEventPlacement::Identity>& matching) const {
    if (events.empty()) {
        return nullptr;
    }
    if (!matching) {
        return &events.front();
    }
    const ChannelEventPlacement* sameRecord = nullptr;
    QString sameRecordText;
    for (const ChannelEventPlacement& placement : events) {
        if (placement.id == *matching) {
            return &placement;
        }
        if (placement.id.channelID == matching->channelID &&
            placement.id.viewID == matching->viewID &&
            placement.id.recordID == matching->recordID) {
            QString text = upperCaseUUIDText(placement.id.placementID);
            if (!sameRecord || text < sameRecordText) {
                sameRecord = &placement;
                sameRecordText = std::move(text);
            }
        }
    }
    return sameRecord ? sameRecord : &events.front();
}

} // namespace orrisweave
