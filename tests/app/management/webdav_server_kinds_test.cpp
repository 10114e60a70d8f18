/*
 * Runs whole computers, each a SyncReader, against servers that differ in how they treat
 * conditional writes and listings, and checks that the computers and the server's files end up
 * agreeing. ServerUnderTest hides whether a real or a scripted server is behind a scenario, and
 * ServerKindTest runs each of its scenarios once per kind. ScriptedServerTest uses the scripted
 * server alone, because its tests remove files, move the clock and count requests. A scenario
 * makes local changes with follow, passes them on with sendOnly or syncNow, and then compares
 * libraries, stored files or request counts; the order in which the computers sync is what sets up
 * each race.
 */
#include "app/management/sync/channel_membership_record.h"
#include "app/management/sync/webdav_record_file.h"
#include "core/model/uuid_text.h"
#include "tests/app/management/scripted_webdav_server.h"
#include "tests/app/management/sync_reader.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"
#include "tests/support/webdav_test_server.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// The path is relative to the collection, as the file lookups expect. membershipZone is an inline
// variable defined earlier through the included header, so it is initialised before this constant
// uses it.
const QString identityFile = membershipZone + u"/zone-id"_s;

// The UUID is in upper case because a record file's name is accepted only in that spelling.
QString recordPath(const QUuid& id) {
    return membershipZone + u'/' + upperCaseUUIDText(id) + u".json"_s;
}

// The first two are imitations played by the scripted server; lighttpd runs as a server of its own
// and has to be installed.
enum class ServerKind { rcloneLike, nginxLike, lighttpd };

// The collection of one kind of server, and its files.
class ServerUnderTest {
public:
    // Exactly one of the two pointers is set here and stays set; the other methods choose their
    // branch by real_ alone.
    explicit ServerUnderTest(ServerKind kind) {
        if (kind == ServerKind::lighttpd) {
            real_ = std::make_unique<WebDAVTestServer>(WebDAVTestServer::Kind::lighttpd);
            return;
        }
        scripted_ = std::make_unique<ScriptedWebDAVServer>();
        scripted_->imitate(kind == ServerKind::rcloneLike ? ScriptedWebDAVServer::Imitation::rclone
                                                          : ScriptedWebDAVServer::Imitation::nginx);
    }

    // Each call makes a new computer with the same credentials, so two calls give two computers
    // that share nothing but the collection.
    std::unique_ptr<SyncReader> reader() const {
        if (real_) {
            return std::make_unique<SyncReader>(real_->collectionURL(), real_->userName(),
                                                real_->password(), real_->clientConfiguration());
        }
        return std::make_unique<SyncReader>(scripted_->collectionURL(), u"reader"_s, u"secret"_s,
                                            scripted_->clientConfiguration());
    }

    // Looks at the stored file directly and not through a SyncReader, so the result does not
    // depend on the client that is being tested.
    std::optional<QByteArray> file(const QString& path) const {
        if (real_) {
            return readTestFile(real_->collectionFolder() + u'/' + path);
        }
        return scripted_->file(path);
    }

    // Empty when the file is missing, does not decode or has no version. A test can therefore
    // compare it with a plain number, and any of these cases makes the comparison fail.
    std::optional<qint64> serverVersion(const QUuid& id) const {
        const std::optional<QByteArray> bytes = file(recordPath(id));
        const std::optional<SyncRecord> record =
            bytes ? decodeRecordFile(*bytes, recordIDOf(id)) : std::nullopt;
        const std::optional<JSONValue> version =
            record ? record->field(u"version"_s) : std::nullopt;
        // The version is read from its digits, which keeps large values exact; text that is no
        // integer, such as 1.5, would give 0.
        return version ? std::optional<qint64>(version->numberText().toLongLong()) : std::nullopt;
    }

private:
    std::unique_ptr<ScriptedWebDAVServer> scripted_;
    std::unique_ptr<WebDAVTestServer> real_;
};

class ServerKindTest : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override {
        if (GetParam() == ServerKind::lighttpd &&
            !WebDAVTestServer::isAvailable(WebDAVTestServer::Kind::lighttpd)) {
            // GTEST_SKIP returns from SetUp and keeps the test body from running, so no test meets
            // the server pointer that is still null.
            GTEST_SKIP() << "lighttpd with mod_webdav and mod_openssl is not installed "
                            "(scripts/install-dependencies.sh installs it)";
        }
        server = std::make_unique<ServerUnderTest>(GetParam());
    }

    std::unique_ptr<ServerUnderTest> server;
};

// Both computers rename the same Channel before either has seen the other's rename; B, whose
// version is older, sends without fetching first. Its save must not replace A's newer version,
// whatever the server does with If-Match.
TEST_P(ServerKindTest, TheTwoComputerRenameRaceNeverReplacesANewerVersion) {
    std::unique_ptr<SyncReader> a = server->reader();
    std::unique_ptr<SyncReader> b = server->reader();
    const QUuid id = QUuid::createUuid();
    a->follow(id, u"First"_s);
    a->syncNow();
    b->syncNow();
    ASSERT_TRUE(b->record(id));

    a->follow(id, u"Renamed on A"_s);
    // Two renames on A against one on B put A's version ahead, whichever computer made its change
    // last.
    a->follow(id, u"Renamed on A again"_s);
    b->follow(id, u"Renamed on B"_s);
    // A copy taken before any further sync, so it stays the expected value even if A's library
    // were changed later.
    const ChannelMembership aEdit = *a->record(id);
    a->syncNow();
    // If A's rename were not on the server by now, B would have nothing to collide with and the
    // check after its send would prove nothing.
    ASSERT_EQ(server->serverVersion(id), aEdit.version);
    // Sending without a fetch leaves B with what it knew of the file before A's rename, which is
    // the situation the race is about.
    b->sendOnly();
    EXPECT_EQ(server->serverVersion(id), aEdit.version) << "an older version replaced a newer one";

    b->syncNow();
    a->syncNow();
    EXPECT_EQ(*a->record(id), aEdit);
    EXPECT_EQ(*b->record(id), aEdit);
    // An empty pending list on B shows that it gave up its older rename and does not keep trying
    // to send it.
    EXPECT_TRUE(a->library->pendingMemberships().empty());
    EXPECT_TRUE(b->library->pendingMemberships().empty());
    EXPECT_FALSE(a->coordinator->hasFailed());
    EXPECT_FALSE(b->coordinator->hasFailed());
}

// Both computers follow the same Channel before either has seen the other's; both send without
// fetching first. B's new record finds A's file already there: a conflict with the server's copy,
// never a write over it, and never a read of a tag that the new record does not have.
TEST_P(ServerKindTest, TwoComputersFollowingTheSameChannelAtOnceEndAgreeingAndLoseNothing) {
    std::unique_ptr<SyncReader> a = server->reader();
    std::unique_ptr<SyncReader> b = server->reader();
    const QUuid shared = QUuid::createUuid();
    const QUuid onlyOnA = QUuid::createUuid();
    const QUuid onlyOnB = QUuid::createUuid();
    a->follow(shared, u"Followed on A"_s);
    a->follow(onlyOnA, u"Only on A"_s);
    b->follow(shared, u"Followed on B"_s);
    b->follow(onlyOnB, u"Only on B"_s);

    a->sendOnly();
    // A's file has to be there before B sends, or B would simply create it and no conflict would
    // arise.
    ASSERT_TRUE(server->file(recordPath(shared)));
    b->sendOnly();
    // A conflict is part of normal work and must not put the coordinator into its failed state.
    EXPECT_FALSE(b->coordinator->hasFailed());

    // B syncs first so that anything still waiting after the conflict reaches the server before A
    // fetches.
    b->syncNow();
    a->syncNow();
    // For each Channel the two libraries and the decoded server file must be equal. Which of the
    // two names wins for the shared one is left open.
    for (const QUuid& id : {shared, onlyOnA, onlyOnB}) {
        ASSERT_TRUE(a->record(id)) << id.toString().toStdString();
        ASSERT_TRUE(b->record(id)) << id.toString().toStdString();
        EXPECT_EQ(*a->record(id), *b->record(id));
        const std::optional<QByteArray> bytes = server->file(recordPath(id));
        ASSERT_TRUE(bytes);
        const std::optional<SyncRecord> onServer = decodeRecordFile(*bytes, recordIDOf(id));
        ASSERT_TRUE(onServer);
        EXPECT_EQ(channel_membership_records::membershipFromRecord(*onServer), *a->record(id));
    }
    EXPECT_TRUE(a->library->pendingMemberships().empty());
    EXPECT_TRUE(b->library->pendingMemberships().empty());
    EXPECT_FALSE(a->coordinator->hasFailed());
    EXPECT_FALSE(b->coordinator->hasFailed());
}

TEST_P(ServerKindTest, TheZoneIdentityIsWrittenOnceWhateverMakingTheFolderAnswers) {
    std::unique_ptr<SyncReader> a = server->reader();
    std::unique_ptr<SyncReader> b = server->reader();
    const QUuid id = QUuid::createUuid();
    a->follow(id, u"First"_s);
    a->syncNow();
    // These are the exact bytes after the first sync. Comparing with them at the end shows an
    // identity that was replaced as well as one that was lost.
    const std::optional<QByteArray> identity = server->file(identityFile);
    ASSERT_TRUE(identity);
    // Each round makes both computers write to a zone that already exists, so a client that wrote
    // the identity whenever it prepared the folder would be caught.
    for (int round = 0; round < 3; ++round) {
        b->syncNow();
        b->follow(QUuid::createUuid(), u"New on B %1"_s.arg(round));
        b->syncNow();
        a->syncNow();
        a->follow(id, u"Renamed %1"_s.arg(round));
        a->syncNow();
    }
    EXPECT_EQ(server->file(identityFile), identity);
    b->syncNow();
    // One Channel from A and one new one from B in each of three rounds make four. The renames on
    // A add none.
    EXPECT_EQ(b->library->memberships().size(), 4u);
    EXPECT_EQ(*b->record(id), *a->record(id));
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerKindTest,
                         ::testing::Values(ServerKind::rcloneLike, ServerKind::nginxLike,
                                           ServerKind::lighttpd),
                         [](const ::testing::TestParamInfo<ServerKind>& info) {
                             // The returned text ends the test's name, which GoogleTest allows to
                             // hold only letters, digits and underscores.
                             switch (info.param) {
                             case ServerKind::rcloneLike:
                                 return "RcloneLike";
                             case ServerKind::nginxLike:
                                 return "NginxLike";
                             case ServerKind::lighttpd:
                                 return "Lighttpd";
                             }
                             return "";
                         });

// GoogleTest makes a new fixture for each test, so the server starts empty and its request counts
// start at zero.
class ScriptedServerTest : public ::testing::Test {
protected:
    std::unique_ptr<SyncReader> reader(const QString& userName = u"reader"_s) const {
        return std::make_unique<SyncReader>(server.collectionURL(), userName, u"secret"_s,
                                            server.clientConfiguration());
    }
    // Counts downloads of record files only. The identity files have no .json ending and listings
    // are not GET requests, so neither adds to the count.
    qsizetype recordReads() {
        qsizetype count = 0;
        for (const RecordedHTTPRequest& request : server.http().requests()) {
            count += request.method == "GET" && request.path.endsWith(".json") ? 1 : 0;
        }
        return count;
    }

    ScriptedWebDAVServer server;
};

TEST_F(ScriptedServerTest, TheZoneFolderIsMadeOncePerSessionAndAgainOnlyAfterItWentMissing) {
    std::unique_ptr<SyncReader> a = reader();
    const QUuid first = QUuid::createUuid();
    for (int index = 0; index < 3; ++index) {
        // Each pass adds a record that has to be sent, so the folder is needed three times while
        // it may be made only once. The first id is kept for the check after the removal.
        a->follow(index == 0 ? first : QUuid::createUuid(), u"Channel %1"_s.arg(index));
        a->syncNow();
    }
    EXPECT_EQ(server.countRequests("MKCOL"), 1);

    server.remove(membershipZone);
    a->syncNow(); // finds the zone missing
    a->follow(QUuid::createUuid(), u"After"_s);
    a->syncNow();
    // The count runs over the whole test: one from the start and one after the removal.
    EXPECT_EQ(server.countRequests("MKCOL"), 2);
    // This record was sent before the folder went away and not changed since, so finding it again
    // shows that the computer sent its known records anew, not just the latest one.
    EXPECT_TRUE(server.file(recordPath(first)));
    EXPECT_TRUE(a->library->pendingMemberships().empty());
}

TEST_F(ScriptedServerTest, ALostIdentityWithRecordsLeftIsWrittenBackNotTakenForANewZone) {
    std::unique_ptr<SyncReader> a = reader(u"a"_s);
    std::unique_ptr<SyncReader> b = reader(u"b"_s);
    std::vector<QUuid> ids;
    for (int index = 0; index < 5; ++index) {
        ids.push_back(QUuid::createUuid());
        a->follow(ids.back(), u"Channel %1"_s.arg(index));
    }
    a->syncNow();
    b->syncNow();
    ASSERT_EQ(b->library->memberships().size(), 5u);
    const std::optional<QByteArray> identity = server.file(identityFile);
    ASSERT_TRUE(identity);

    // Only the identity goes and the record files stay, which is what sets this case apart from a
    // zone that was removed.
    server.remove(identityFile);
    // The rename gives B something to send, so it has to write into the zone while the identity is
    // missing.
    b->follow(ids[0], u"Renamed on B"_s);
    b->syncNow();
    // A and then B sync once more so that both have dealt with the restored identity before the
    // reads are counted.
    a->syncNow();
    b->syncNow();
    EXPECT_EQ(server.file(identityFile), identity) << "the identity the zone had is written back";
    EXPECT_EQ(a->record(ids[0])->displayName, u"Renamed on B"_s);

    // Neither computer took the zone for a new one: nothing is read again that did not change.
    const qsizetype readsBefore = recordReads();
    a->syncNow();
    b->syncNow();
    // A computer that took the zone for a new one would download all five records again and raise
    // this count.
    EXPECT_EQ(recordReads(), readsBefore);
}

struct ConditionCase {
    const char* name;
    // Empty leaves the scripted server as it was made, which does check conditions.
    std::optional<ScriptedWebDAVServer::Imitation> imitation;
    // The answer that the account is expected to learn about the server, not a setting of the
    // server.
    bool checks;
};

// ScriptedServerTest already derives from ::testing::Test, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class ConditionCheckTest : public ScriptedServerTest,
                           public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionCheckTest, IsLearnedOncePerAccountOnAScratchFileThatIsRemoved) {
    if (GetParam().imitation) {
        server.imitate(*GetParam().imitation);
    }
    std::unique_ptr<SyncReader> a = reader();
    a->follow(QUuid::createUuid(), u"First"_s);
    a->syncNow();
    // The second sync is there to show that the check is not repeated: another round would add to
    // the scratch writes counted below.
    a->syncNow();
    EXPECT_EQ(a->sync.account->serverChecksConcurrentChanges(), GetParam().checks);

    std::vector<QString> scratchFiles;
    for (const RecordedHTTPRequest& request : server.http().requests()) {
        if (request.method == "PUT" && request.path.startsWith("/dav/.orrisweave-check-")) {
            // Cuts off the five characters of "/dav/", since file takes a path relative to the
            // collection.
            scratchFiles.push_back(QString::fromUtf8(request.path.sliced(5)));
        }
    }
    // Three writes on one file: made, then If-None-Match: *, then an If-Match that cannot match.
    ASSERT_EQ(scratchFiles.size(), 3u);
    for (const QString& path : scratchFiles) {
        EXPECT_FALSE(server.file(path)) << path.toStdString();
    }

    // A new engine from the stored state knows it already.
    runTask(a->coordinator->engine()->cancelOperations());
    a->coordinator =
        ChannelMembershipSyncCoordinator::create(a->library, a->sync.container, a->manager);
    runTask(a->coordinator->start());
    // Nothing is waiting to be sent here, so any further PUT could only come from a repeated
    // check.
    const qsizetype putsBefore = server.countRequests("PUT");
    a->syncNow();
    EXPECT_EQ(server.countRequests("PUT"), putsBefore);
    EXPECT_EQ(a->sync.account->serverChecksConcurrentChanges(), GetParam().checks);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ConditionCheckTest,
    ::testing::Values(ConditionCase{"Checking", std::nullopt, true},
                      ConditionCase{"RcloneLike", ScriptedWebDAVServer::Imitation::rclone, false},
                      ConditionCase{"NginxLike", ScriptedWebDAVServer::Imitation::nginx, false}),
    [](const ::testing::TestParamInfo<ConditionCase>& info) { return info.param.name; });

TEST_F(ScriptedServerTest, WithoutTagsInListingsAnIdlePollReadsOnlyTheListingsAndFindsRewrites) {
    server.imitate(ScriptedWebDAVServer::Imitation::nginx);
    std::unique_ptr<SyncReader> a = reader(u"a"_s);
    std::unique_ptr<SyncReader> b = reader(u"b"_s);
    std::vector<QUuid> ids;
    for (int index = 0; index < 20; ++index) {
        ids.push_back(QUuid::createUuid());
        // The index is padded to two digits, so every name from "Channel 00" to "Channel 19" has
        // ten characters, as does "Channel XX" further down. The rename thus leaves the name's
        // length as it was.
        a->follow(ids.back(), u"Channel %1"_s.arg(index, 2, 10, QChar(u'0')));
    }
    a->syncNow();
    b->syncNow();
    ASSERT_EQ(b->library->memberships().size(), 20u);
    server.advanceClock(10); // what the listings show is older than a second now
    // This poll may still read files, because the listing before it was too recent to rely on;
    // counting starts only with the next one.
    a->syncNow();

    qsizetype before = server.http().requestCount();
    a->syncNow();
    EXPECT_EQ(server.http().requestCount() - before, 2) << "the collection and the zone, listed";

    // A rewrite of the same length within the second of the last listing is still found.
    b->follow(ids[3], u"Channel XX"_s);
    // The clock has not moved since A's last listing, so a file time in whole seconds can show the
    // same value before and after this write.
    b->syncNow();
    a->syncNow();
    EXPECT_EQ(a->record(ids[3])->displayName, u"Channel XX"_s);
    server.advanceClock(10);
    // The rewrite made a recent file time again, so the clock moves on and one poll settles it
    // before the idle poll is measured.
    a->syncNow();
    before = server.http().requestCount();
    a->syncNow();
    EXPECT_EQ(server.http().requestCount() - before, 2);
}

} // namespace
} // namespace orrisweave
