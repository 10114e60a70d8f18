/*
 * Checks the conversion between a membership and its sync record in both directions, first in
 * memory and at the end through a test server with two computers. Reading can fail in two ways: a
 * malformed record gives one fixed reason, while well-formed fields with unacceptable values give
 * the membership's own errors. Writing validates the membership too, and can build on archived
 * system fields, which must belong to the same record.
 */
#include "app/management/sync/channel_membership_record.h"
#include "app/management/sync/sync_error.h"
#include "core/model/contract_error.h"
#include "core/model/uuid_text.h"
#include "core/network/installation_error.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/support/webdav_test_server.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;
namespace records = channel_membership_records;

// Both UUIDs are new on every call, so two samples have different record IDs. The version is the
// highest one allowed, which makes round trips cover the upper bound.
ChannelMembership sampleMembership() {
    return ChannelMembership{QUuid::createUuid(),
                             *ChannelURL::parse(u"https://example.org/almanac.json"_s),
                             u"Coastal Almanac"_s,
                             false,
                             ChannelMembership::maximumVersion,
                             QUuid::createUuid()};
}

// Gives the error's reason, or an empty string when the action throws nothing, so a missing error
// fails the comparison with the expected text. Other exception types pass through and fail the
// test.
QString installationErrorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const ChannelInstallationError& error) {
        return error.reason();
    }
    return {};
}

TEST(ChannelMembershipRecord, AMembershipWrittenWithoutSystemFieldsReadsBackEqual) {
    for (const bool isRemoved : {false, true}) {
        ChannelMembership membership = sampleMembership();
        membership.isRemoved = isRemoved;
        membership.version = isRemoved ? 0 : ChannelMembership::maximumVersion;

        const SyncRecord record = records::recordFromMembership(membership, std::nullopt);

        EXPECT_EQ(record.recordType(), u"ChannelMembership"_s);
        EXPECT_EQ(record.recordID(), (SyncRecordID{upperCaseUUIDText(membership.id),
                                                   SyncZoneID{u"ChannelMembership"_s}}));
        // The flag is stored as the number 0 or 1; a JSON boolean is refused on reading, as the
        // next test shows.
        EXPECT_EQ(record.field(u"isRemoved"_s)->numberText(), isRemoved ? u"1"_s : u"0"_s);
        EXPECT_EQ(record.field(u"mutationID"_s)->toString(),
                  upperCaseUUIDText(membership.mutationID));
        EXPECT_FALSE(record.serverFields());
        EXPECT_EQ(records::membershipFromRecord(record), membership);
    }
}

TEST(ChannelMembershipRecord, RefusesRecordsThatAreNotMemberships) {
    const ChannelMembership membership = sampleMembership();
    const SyncRecord valid = records::recordFromMembership(membership, std::nullopt);
    const auto changed = [&](const std::function<void(SyncRecord&)>& change) {
        SyncRecord record = valid;
        change(record);
        return record;
    };
    // Type and identity are given to the constructor, so a variant of either is a new record that
    // takes over the valid record's fields one by one.
    const auto renamed = [&](SyncRecordID identity, QString type = u"ChannelMembership"_s) {
        SyncRecord record(std::move(type), std::move(identity));
        for (const auto& [key, value] : valid.fields()) {
            record.setField(key, value);
        }
        return record;
    };
    // All but the last differ from the valid record in one thing, which pins the refusal on it.
    // Versions are judged by their text: 1e3 is refused although it is a whole number.
    const SyncRecord cases[] = {
        renamed(SyncRecordID{lowerCaseUUIDText(membership.id), records::zoneID()}),
        renamed(SyncRecordID{u"not a uuid"_s, records::zoneID()}),
        renamed(SyncRecordID{upperCaseUUIDText(membership.id), SyncZoneID{u"Other"_s}}),
        renamed(valid.recordID(), u"OtherType"_s),
        changed([](SyncRecord& r) { r.setField(u"isRemoved"_s, JSONValue::number(u"2"_s)); }),
        changed([](SyncRecord& r) { r.setField(u"isRemoved"_s, JSONValue::boolean(true)); }),
        changed([](SyncRecord& r) { r.setField(u"version"_s, JSONValue::number(u"1.5"_s)); }),
        changed([](SyncRecord& r) { r.setField(u"version"_s, JSONValue::number(u"1e3"_s)); }),
        changed([](SyncRecord& r) { r.setField(u"version"_s, JSONValue::number(u"-0"_s)); }),
        changed([](SyncRecord& r) {
            // This is 2^63, one more than a signed 64-bit integer holds, so it is refused as a
            // malformed record. One less, 9223372036854775807, gets past this check and is refused
            // by the membership's own validation in the next test.
            r.setField(u"version"_s, JSONValue::number(u"9223372036854775808"_s));
        }),
        changed([](SyncRecord& r) { r.setField(u"version"_s, JSONValue::string(u"5"_s)); }),
        changed([](SyncRecord& r) { r.setField(u"mutationID"_s, JSONValue::string(u"x"_s)); }),
        changed([](SyncRecord& r) { r.setField(u"displayName"_s, JSONValue::number(u"1"_s)); }),
        changed([](SyncRecord& r) { r.setField(u"installURL"_s, JSONValue::string(u""_s)); }),
        [&] {
            SyncRecord record(u"ChannelMembership"_s, valid.recordID());
            record.setField(u"installURL"_s, *valid.field(u"installURL"_s));
            return record;
        }(),
    };
    for (const SyncRecord& record : cases) {
        EXPECT_EQ(installationErrorText([&] { records::membershipFromRecord(record); }),
                  u"invalid synced Channel record"_s)
            << record.recordType().toStdString() << " "
            << record.recordID().recordName.toStdString();
    }
}

TEST(ChannelMembershipRecord, PassesTheMembershipsOwnValidationErrorsOn) {
    SyncRecord record = records::recordFromMembership(sampleMembership(), std::nullopt);
    // The field still holds a string, but the http address breaks the URL rules, and that error
    // keeps its own type and case.
    record.setField(u"installURL"_s, JSONValue::string(u"http://example.org/almanac.json"_s));
    try {
        records::membershipFromRecord(record);
        FAIL() << "no error";
    } catch (const ChannelContractError& error) {
        EXPECT_EQ(error.errorCase(), ChannelContractError::Case::unsafeURL);
    }

    // A new record is needed because the previous one still holds the http address, which would be
    // refused as well.
    record = records::recordFromMembership(sampleMembership(), std::nullopt);
    record.setField(u"version"_s, JSONValue::number(u"9223372036854775807"_s));
    EXPECT_EQ(installationErrorText([&] { records::membershipFromRecord(record); }),
              u"invalid Channel membership"_s);

    ChannelMembership invalid = sampleMembership();
    invalid.displayName.clear();
    EXPECT_EQ(installationErrorText([&] { records::recordFromMembership(invalid, std::nullopt); }),
              u"invalid Channel membership"_s);
}

TEST(ChannelMembershipRecord, BuildsOnTheSystemFieldsOfItsOwnRecordOnly) {
    const ChannelMembership membership = sampleMembership();
    SyncRecord confirmed = records::recordFromMembership(membership, std::nullopt);
    confirmed.setServerFields(
        SyncRecordServerFields{u"ChannelMembership/X.json"_s, u"\"12-34\""_s, QUuid::createUuid()});

    ChannelMembership changed = membership;
    changed.version = 7;
    changed.displayName = u"Renamed"_s;
    // The archive supplies the server fields while the contents come from the changed membership:
    // the record reads back with version 7 and the new name, not the values of the confirmed
    // record.
    const SyncRecord record =
        records::recordFromMembership(changed, confirmed.encodeSystemFields());
    EXPECT_EQ(record.serverFields(), confirmed.serverFields());
    EXPECT_EQ(records::membershipFromRecord(record), changed);

    const SyncRecord other = records::recordFromMembership(sampleMembership(), std::nullopt);
    EXPECT_EQ(installationErrorText(
                  [&] { records::recordFromMembership(membership, other.encodeSystemFields()); }),
              u"invalid synced record metadata"_s);
    // Here the record ID matches and only the type differs, whereas the case above has the right
    // type and another membership's ID. Both must match.
    const SyncRecord otherType(u"OtherType"_s, records::recordID(membership.id));
    EXPECT_EQ(installationErrorText([&] {
                  records::recordFromMembership(membership, otherType.encodeSystemFields());
              }),
              u"invalid synced record metadata"_s);
    EXPECT_THROW(records::recordFromMembership(membership, QByteArray("not an archive")),
                 SyncError);
}

TEST(ChannelMembershipRecord, AMembershipSentByOneComputerReadsBackEqualOnAnother) {
    WebDAVTestServer server;
    SyncComputer a = makeComputer(server);
    SyncComputer b = makeComputer(server);
    const ChannelMembership membership = sampleMembership();

    a.queueSave(records::recordFromMembership(membership, std::nullopt));
    a.send();
    b.fetch();
    ASSERT_EQ(b.delegate->fetchedRecords().size(), 1u);
    const SyncRecord received = b.delegate->fetchedRecords()[0];
    EXPECT_EQ(records::membershipFromRecord(received), membership);

    ChannelMembership removed = membership;
    // A removal travels as an ordinary record with isRemoved set, so A receives it among its
    // fetched records and not as a deletion.
    removed.isRemoved = true;
    removed.version = 1;
    b.queueSave(records::recordFromMembership(removed, received.encodeSystemFields()));
    b.send();
    ASSERT_EQ(b.delegate->savedRecords().size(), 1u);
    // Drops what A recorded while sending, so the count below covers this fetch alone.
    a.delegate->events.clear();
    a.fetch();
    ASSERT_EQ(a.delegate->fetchedRecords().size(), 1u);
    EXPECT_EQ(records::membershipFromRecord(a.delegate->fetchedRecords()[0]), removed);
}

} // namespace
} // namespace orrisweave
