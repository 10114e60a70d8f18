#pragma once

#include "core/model/channel_field_kind.h"
#include "core/model/channel_object_type.h"
#include "core/model/channel_record.h"
#include "core/model/channel_snapshot.h"
#include "core/model/channel_view.h"
#include "core/model/instant.h"
#include "core/reading/event.h"

#include <QString>
#include <QStringView>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace orrisweave {

struct ChannelAgendaEntry;
struct ChannelAgendaOrder;
struct ChannelEventAgenda;
class ChannelContractCheckContext;
class ChannelTimeZoneCache;

// The Events interface model, which is also the Events contract check of the manifest validator:
// the validator runs the very operations the interface later calls. Pure functions; any thread.
// Every failure is ChannelContractError::invalidManifest with a fixed sentence and no path.
class ChannelEventResolver final {
public:
    ChannelEventResolver() = delete;

    // The one accepted binding of an Events view: binding key to record field key, 15 entries.
    static const std::map<QString, QString>& v6EventBindings();

    // One field of the Event schema contract.
    struct SchemaField {
        QString key;
        ChannelFieldKind kind;
        bool required;
    };
    // The 16 fields an Event object type must keep, with their kinds and required settings.
    static const std::vector<SchemaField>& eventSchemaKinds();
    // "title", "allDay", "timeZone", "hidden" and "canceled".
    static const std::vector<QString>& eventRequiredKeys();

    // Accepts only an object type keyed "event" that keeps the contract fields (more are allowed),
    // the display roles and declared, distinct, non-blank "eventType" options.
    static void validateEventSchema(const ChannelObjectType& objectType);

    // The event an Event record describes: named, public, in a named zone, dated either by days
    // or by UTC instants, never both.
    static ChannelEvent resolveEvent(const ChannelRecord& record);
    // The same, looking zones up through `zones`, so that many events of one snapshot look each
    // zone up once.
    static ChannelEvent resolveEvent(const ChannelRecord& record, ChannelTimeZoneCache& zones);
    // The rules of resolveEvent, in the same order, without building the event: the manifest
    // validator keeps nothing of it, and no address can fail an event, so none is parsed.
    static void checkEvent(const ChannelRecord& record, ChannelTimeZoneCache& zones);

    // The events of an Events view in the order of its collection's placements; the first bad
    // placement or record fails the whole view. Each record is resolved once, and its
    // placements share its event.
    static std::vector<ChannelEventPlacement> validateEventBindings(const ChannelSnapshot& snapshot,
                                                                    const ChannelView& view);

    // The check the manifest validator runs on every Events view: the rules of
    // validateEventBindings with the same failures in the same order, without building the list.
    // What an earlier view of the snapshot established (a collection checked, a record resolved)
    // is not checked again.
    static void checkEventBindings(ChannelContractCheckContext& context, const ChannelView& view);

    // The text under `key`: absent when there is no value, the string when it is one within
    // `limit` UTF-16 code units (any length when `unbounded`); any other value, null included,
    // fails with "Event '<key>' must be a bounded string or omitted".
    static std::optional<QString> boundedString(const QString& key, qsizetype limit, bool unbounded,
                                                const ChannelRecordValues& values);

    // What the agenda orders the events of an Events view by, in the order of its collection's
    // placements, each entry pointing to its record in `snapshot`: the rules of
    // validateEventBindings that decide the order (placements, flags, zone, dates), without
    // reading the events' texts.
    static std::vector<ChannelAgendaEntry> readAgendaEntries(const ChannelSnapshot& snapshot,
                                                             const ChannelView& view);
    // The agenda's order of the entries at the moment `now` returns; `now` is called exactly once.
    static ChannelAgendaOrder orderAgenda(const std::vector<ChannelAgendaEntry>& entries,
                                          const std::function<Instant()>& now);
    // The agenda of the placements at the moment `now` returns; `now` is called exactly once.
    static ChannelEventAgenda buildAgenda(const std::vector<ChannelEventPlacement>& placements,
                                          const std::function<Instant()>& now);
};

} // namespace orrisweave
