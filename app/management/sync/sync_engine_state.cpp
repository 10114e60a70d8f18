/*
 * Holds an engine's state in memory and turns it into JSON bytes and back. Decoding feeds the
 * stored values through the same adders and setters as live edits, so repeated entries collapse
 * and order is kept; no handler is set on the new state, so nothing is reported. Each edit
 * compares first and calls changed() only for a real difference, after the members hold the new
 * values, so a handler can serialise the state at once.
 */
#include "app/management/sync/sync_engine_state.h"

#include "app/management/sync/sync_error.h"
#include "core/model/canonical_json_writer.h"
#include "core/model/described_error.h"
#include "core/model/json_object_reader.h"
#include "core/model/strict_json_scanner.h"
#include "core/model/uuid_text.h"

#include <QSet>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Written by serialization() and compared exactly by decodeState: changing this text makes every
// state stored before unreadable.
const QString stateFormat = u"orrisweave.sync.engineState.1"_s;

// The object under `key`; a missing member or another kind of value is no state.
JSONValue objectMember(const JSONValue& object, QStringView key) {
    std::optional<JSONValue> member = object.member(key);
    if (!member || !member->isObject()) {
        throw SyncError(SyncError::Code::invalidArguments);
    }
    return std::move(*member);
}

// What tells two pending changes apart, for keyed lookups.
std::pair<QString, QString> changeKey(const SyncPendingZoneSave& change) {
    // The second half stays empty so that zones and records share one key type and one addChanges.
    return {change.zoneID.zoneName, {}};
}
// Both names count, since the same record name may be pending in two zones. A pair also keeps "a"
// with "bc" apart from "ab" with "c", which joined text would not.
std::pair<QString, QString> changeKey(const SyncPendingRecordSave& change) {
    return {change.recordID.zoneID.zoneName, change.recordID.recordName};
}

// Linear in both lists: a stored state of many pending changes is added in one call at every
// sync start.
template <typename Change>
bool addChanges(std::vector<Change>& pending, const std::vector<Change>& changes) {
    QSet<std::pair<QString, QString>> known;
    known.reserve(qsizetype(pending.size() + changes.size()));
    for (const Change& change : pending) {
        known.insert(changeKey(change));
    }
    bool added = false;
    for (const Change& change : changes) {
        const auto key = changeKey(change);
        if (!known.contains(key)) {
            // Remembering each new key also catches repeats within `changes`: pending A with
            // changes A, B, B becomes A, B and returns true.
            known.insert(key);
            pending.push_back(change);
            added = true;
        }
    }
    return added;
}

// The changes that remain keep their order, and those that were not pending are ignored: removing
// B and X from A, B, C leaves A, C and returns true.
template <typename Change>
bool removeChanges(std::vector<Change>& pending, const std::vector<Change>& changes) {
    const auto kept = std::remove_if(pending.begin(), pending.end(), [&](const Change& change) {
        return std::find(changes.begin(), changes.end(), change) != changes.end();
    });
    // Must be worked out before erase, which invalidates `kept`.
    const bool removed = kept != pending.end();
    pending.erase(kept, pending.end());
    return removed;
}

// Absent values are left out, but "recordTags" is written even when empty because readToken throws
// without it. The map is walked in key order, so equal tokens give equal bytes.
void writeToken(CanonicalJSONWriter& writer, const SyncZoneChangeToken& token) {
    writer.beginObject();
    if (token.incarnation) {
        writer.key(u"incarnation");
        writer.string(upperCaseUUIDText(*token.incarnation));
    }
    if (token.incarnationTag) {
        writer.key(u"incarnationTag");
        writer.string(*token.incarnationTag);
    }
    writer.key(u"recordTags");
    writer.beginObject();
    for (const auto& [name, tag] : token.recordTags) {
        writer.key(name);
        writer.string(tag);
    }
    writer.endObject();
    writer.endObject();
}

SyncZoneChangeToken readToken(const JSONValue& value, const QString& path) {
    const JSONObjectReader reader(value, path);
    SyncZoneChangeToken token;
    token.incarnation = reader.optionalUUID(u"incarnation");
    token.incarnationTag = reader.optionalString(u"incarnationTag");
    const JSONValue tags = objectMember(value, u"recordTags");
    for (const JSONMember member : tags.members()) {
        token.recordTags.emplace(
            member.key(), decodeJSONString(member.value(), reader.memberPath(u"recordTags")));
    }
    return token;
}

SyncEngineState decodeState(const QByteArray& bytes) {
    const JSONValue document = checkJSONDocument(bytes, 16);
    const JSONObjectReader reader(document, u"$"_s);
    // Checked before the other members are read, so a document in another format is refused rather
    // than half understood.
    if (reader.string(u"format") != stateFormat) {
        throw SyncError(SyncError::Code::invalidArguments);
    }
    SyncEngineState state;
    state.setAccountID(reader.optionalString(u"accountID"));
    // A missing or null member leaves the value at none, meaning not yet tried, which is not the
    // same as false.
    if (const std::optional<JSONValue> honoured = document.member(u"conditionsHonoured");
        honoured && !honoured->isNull()) {
        state.setConditionsHonoured(reader.boolean(u"conditionsHonoured"));
    }
    const JSONValue zoneSaves = reader.array(u"pendingZoneSaves");
    std::vector<SyncPendingZoneSave> zones;
    for (qsizetype index = 0; index < zoneSaves.size(); ++index) {
        zones.push_back({SyncZoneID{decodeJSONString(
            zoneSaves.at(index), jsonElementPath(reader.memberPath(u"pendingZoneSaves"), index))}});
    }
    // All zones are added in one call, as the records are below: each call builds its lookup from
    // the whole pending list, so adding them singly would cost quadratic time.
    state.addPendingDatabaseChanges(zones);
    const JSONValue recordSaves = reader.array(u"pendingRecordSaves");
    std::vector<SyncPendingRecordSave> records;
    for (qsizetype index = 0; index < recordSaves.size(); ++index) {
        const JSONObjectReader save(
            recordSaves.at(index),
            jsonElementPath(reader.memberPath(u"pendingRecordSaves"), index));
        records.push_back(
            {SyncRecordID{save.string(u"recordName"), SyncZoneID{save.string(u"zoneName")}}});
    }
    state.addPendingRecordZoneChanges(records);
    const JSONValue zoneTokens = objectMember(document, u"zones");
    for (const JSONMember member : zoneTokens.members()) {
        state.setZoneToken(member.key(), readToken(member.value(), reader.memberPath(u"zones")));
    }
    return state;
}

} // namespace

SyncEngineState SyncEngineState::decode(const SyncEngineStateSerialization& serialization) {
    try {
        // The different errors of scanning and reading become one SyncError, so the caller has a
        // single failure to handle. The state is built apart and returned whole, so a failure
        // leaves nothing half filled.
        return decodeState(serialization.jsonData());
    } catch (const DescribedError&) {
        throw SyncError(SyncError::Code::invalidArguments,
                        u"the stored sync engine state cannot be read"_s);
    }
}

// Optional values that are none are left out, while both lists and "zones" are written even when
// empty, because decodeState requires them. The lists go out in pending order, which decoding
// restores. The change handler is not part of the bytes.
SyncEngineStateSerialization SyncEngineState::serialization() const {
    CanonicalJSONWriter writer;
    writer.beginObject();
    writer.key(u"format");
    writer.string(stateFormat);
    if (accountID_) {
        writer.key(u"accountID");
        writer.string(*accountID_);
    }
    if (conditionsHonoured_) {
        writer.key(u"conditionsHonoured");
        writer.boolean(*conditionsHonoured_);
    }
    writer.key(u"pendingZoneSaves");
    writer.beginArray();
    for (const SyncPendingZoneSave& save : pendingZoneSaves_) {
        writer.string(save.zoneID.zoneName);
    }
    writer.endArray();
    writer.key(u"pendingRecordSaves");
    writer.beginArray();
    for (const SyncPendingRecordSave& save : pendingRecordSaves_) {
        writer.beginObject();
        writer.key(u"zoneName");
        writer.string(save.recordID.zoneID.zoneName);
        writer.key(u"recordName");
        writer.string(save.recordID.recordName);
        writer.endObject();
    }
    writer.endArray();
    writer.key(u"zones");
    writer.beginObject();
    for (const auto& [zoneName, token] : zoneTokens_) {
        writer.key(zoneName);
        writeToken(writer, token);
    }
    writer.endObject();
    writer.endObject();
    return SyncEngineStateSerialization(writer.take());
}

// The handler runs once per call, not per change: three new zones give one call, and zones that
// are all pending already give none. The other adders and removers work alike.
void SyncEngineState::addPendingDatabaseChanges(const std::vector<SyncPendingZoneSave>& changes) {
    if (addChanges(pendingZoneSaves_, changes)) {
        changed();
    }
}

void SyncEngineState::removePendingDatabaseChanges(
    const std::vector<SyncPendingZoneSave>& changes) {
    if (removeChanges(pendingZoneSaves_, changes)) {
        changed();
    }
}

void SyncEngineState::addPendingRecordZoneChanges(
    const std::vector<SyncPendingRecordSave>& changes) {
    if (addChanges(pendingRecordSaves_, changes)) {
        changed();
    }
}

void SyncEngineState::removePendingRecordZoneChanges(
    const std::vector<SyncPendingRecordSave>& changes) {
    if (removeChanges(pendingRecordSaves_, changes)) {
        changed();
    }
}

void SyncEngineState::setAccountID(std::optional<QString> accountID) {
    if (accountID_ != accountID) {
        accountID_ = std::move(accountID);
        changed();
    }
}

void SyncEngineState::setConditionsHonoured(std::optional<bool> honoured) {
    if (conditionsHonoured_ != honoured) {
        conditionsHonoured_ = honoured;
        changed();
    }
}

// Returns a copy, so a later setZoneToken does not alter a token already handed out.
std::optional<SyncZoneChangeToken> SyncEngineState::zoneToken(const QString& zoneName) const {
    const auto found = zoneTokens_.find(zoneName);
    if (found == zoneTokens_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void SyncEngineState::setZoneToken(const QString& zoneName, SyncZoneChangeToken token) {
    // The token is copied here, not moved, because it is still needed for the comparison when the
    // zone has an entry. A fetch that ends with an equal token therefore changes nothing and calls
    // no handler.
    auto [place, inserted] = zoneTokens_.try_emplace(zoneName, token);
    if (inserted || place->second != token) {
        place->second = std::move(token);
        changed();
    }
}

void SyncEngineState::reset() {
    // Worked out before clearing, so that resetting an empty state stays silent.
    const bool wasEmpty = !accountID_ && !conditionsHonoured_ && zoneTokens_.empty() &&
                          pendingZoneSaves_.empty() && pendingRecordSaves_.empty();
    // The members are cleared directly, not through the setters, so the handler is called at most
    // once and never sees a half-cleared state. The handler itself stays set.
    accountID_.reset();
    conditionsHonoured_.reset();
    zoneTokens_.clear();
    pendingZoneSaves_.clear();
    pendingRecordSaves_.clear();
    if (!wasEmpty) {
        changed();
    }
}

// Runs the handler inside the editing call, so a handler that edits the state is entered again for
// each real change it makes.
void SyncEngineState::changed() const {
    if (changeHandler_) {
        changeHandler_();
    }
}

} // namespace orrisweave
