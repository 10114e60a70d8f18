/*
 * Turns the installation library into a tree of keyed values and back, and that tree into the
 * bytes of the storage file. Writing goes from encode() through an optional generation added at
 * the root to the property-list writer. Reading goes through StoredInstallationFile::decodedData
 * in both cases, which tells a legacy root array from a current root dictionary before it decodes;
 * InstallationFile::decodedData merely drops the generation.
 */
#include "core/library/installation_file.h"

#include "core/library/property_list.h"
#include "core/library/stored_file_shape.h"
#include "core/library/stored_forms.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

template <typename Record> KeyedValue encodeList(const std::vector<Record>& records) {
    KeyedValue::Array items;
    items.reserve(records.size());
    for (const Record& record : records) {
        items.push_back(record.encode());
    }
    return KeyedValue::array(std::move(items));
}

// Nothing is caught here, so one entry that throws fails the whole list instead of being left out
// of it. The order of the entries is kept.
template <typename Record> std::vector<Record> decodeList(const KeyedReader& reader) {
    std::vector<Record> records;
    for (const KeyedReader& item : reader.array()) {
        records.push_back(Record::decode(item));
    }
    return records;
}

} // namespace

KeyedValue LegacyChannel::encode() const {
    KeyedValue value = KeyedValue::dictionary();
    value.set(u"id"_s, keyedUUID(id));
    value.set(u"name"_s, KeyedValue::string(name));
    value.set(u"url"_s, keyedURL(url));
    return value;
}

LegacyChannel LegacyChannel::decode(const KeyedReader& reader) {
    return {reader.uuid(u"id"), reader.required(u"name").string(), reader.required(u"url").url()};
}

const InstalledChannel* InstallationFile::channel(const QUuid& id) const {
    const auto found =
        std::find_if(channels.begin(), channels.end(),
                     [&](const InstalledChannel& channel) { return channel.id == id; });
    return found == channels.end() ? nullptr : &*found;
}

// The cast only takes back the const that as_const added for the shared search. The pointer leads
// into `channels`, so it is invalid once that vector reallocates or the element moves.
InstalledChannel* InstallationFile::channel(const QUuid& id) {
    return const_cast<InstalledChannel*>(std::as_const(*this).channel(id));
}

KeyedValue InstallationFile::encode() const {
    KeyedValue value = KeyedValue::dictionary();
    value.set(u"version"_s, KeyedValue::integer(version));
    value.set(u"channels"_s, encodeList(channels));
    value.set(u"pendingLegacyChannels"_s, encodeList(pendingLegacyChannels));
    setIfPresent(value, u"activeLocation"_s, activeLocation,
                 [](const ChannelNavigationLocation& location) { return location.encode(); });
    setIfPresent(value, u"starterSetupCompleted"_s, starterSetupCompleted, KeyedValue::boolean);
    setIfPresent(value, u"membership"_s, membership,
                 [](const ChannelMembershipState& state) { return state.encode(); });
    // An absent map writes no key while an empty one writes an empty dictionary, so the two stay
    // distinct when read back.
    if (pendingContentSchedules) {
        value.set(u"pendingContentSchedules"_s,
                  encodeUUIDMap(*pendingContentSchedules, encodeRefreshSchedule));
    }
    setIfPresent(value, u"accountArchives"_s, accountArchives, encodeDataDictionary);
    return value;
}

InstallationFile InstallationFile::decode(const KeyedReader& reader) {
    InstallationFile file;
    file.version = reader.required(u"version").integer();
    file.channels = decodeList<InstalledChannel>(reader.required(u"channels"));
    file.pendingLegacyChannels =
        decodeList<LegacyChannel>(reader.required(u"pendingLegacyChannels"));
    if (const std::optional<KeyedReader> location = reader.optional(u"activeLocation")) {
        file.activeLocation = ChannelNavigationLocation::decode(*location);
    }
    if (const std::optional<KeyedReader> completed = reader.optional(u"starterSetupCompleted")) {
        file.starterSetupCompleted = completed->boolean();
    }
    if (const std::optional<KeyedReader> state = reader.optional(u"membership")) {
        file.membership = ChannelMembershipState::decode(*state);
    }
    if (const std::optional<KeyedReader> schedules = reader.optional(u"pendingContentSchedules")) {
        file.pendingContentSchedules = decodeUUIDMap(*schedules, decodeRefreshSchedule);
    }
    if (const std::optional<KeyedReader> archives = reader.optional(u"accountArchives")) {
        file.accountArchives = decodeDataDictionary(*archives);
    }
    return file;
}

QByteArray InstallationFile::encodedData() const {
    return PropertyListSerialization::binaryData(encode());
}

QByteArray InstallationFile::encodedData(const QUuid& generation) const {
    KeyedValue root = encode();
    // Set on the root here and not in encode(), because the generation belongs to one written file
    // and not to the library's content: two equal libraries encode alike whatever generation they
    // are saved with.
    root.set(u"fileGeneration"_s, keyedUUID(generation));
    return PropertyListSerialization::binaryData(root);
}

InstallationFile InstallationFile::decodedData(QByteArrayView data) {
    return StoredInstallationFile::decodedData(data).file;
}

StoredInstallationFile StoredInstallationFile::decodedData(QByteArrayView data) {
    const KeyedValue root = storedFileValue(data);
    const KeyedReader reader(root);
    StoredInstallationFile stored;
    // In a legacy file only the pending entries are filled in; the version stays at its default of
    // 1, `channels` stays empty and there is no generation.
    if (root.asArray() != nullptr) {
        stored.file.pendingLegacyChannels = decodeList<LegacyChannel>(reader);
        return stored;
    }
    stored.file = InstallationFile::decode(reader);
    // Looked up on the plain value and not through the reader, so that a generation of the wrong
    // type is passed over instead of failing the whole file.
    if (const KeyedValue* generation = root.member(u"fileGeneration")) {
        if (const QString* text = generation->asString()) {
            stored.generation = QUuid::fromString(*text);
        }
    }
    // QUuid::fromString gives the null UUID for text it cannot parse, so "abc" ends up here as no
    // generation.
    if (stored.generation && stored.generation->isNull()) {
        stored.generation.reset();
    }
    return stored;
}

} // namespace orrisweave
