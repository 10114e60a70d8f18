#include "app/management/sync/channel_membership_sync_coordinator.h"
#include "app/management/sync/membership_sync_managing.h"
#include "app/management/sync/webdav_record_file.h"
#include "bench/core_application.h"
#include "core/model/uuid_text.h"
#include "tests/app/management/scripted_webdav_server.h"
#include "tests/app/management/sync_reader.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"
#include "tests/support/webdav_test_server.h"

#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <map>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// The first upload of many memberships to Apache mod_dav, as a first sync of a large library
// does: the records are sent, their tags taken from listings of the folder, and their weak tags
// waited for until strong. The counters are the requests by method.
void BM_FirstUploadToApache(benchmark::State& state) {
    bench::ensureCoreApplication();
    if (!WebDAVTestServer::isAvailable()) {
        state.SkipWithError("Apache is not installed");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        WebDAVTestServer server;
        SyncComputer computer = makeComputer(server);
        for (int index = 0; index < count; ++index) {
            computer.queueSave(
                membershipLikeRecord(QUuid::createUuid(), 1, u"Channel %1"_s.arg(index)));
        }
        state.ResumeTiming();
        runTask(computer.engine->sendChanges(), std::chrono::minutes(30));
        state.PauseTiming();
        if (computer.delegate->savedRecords().size() != static_cast<std::size_t>(count)) {
            state.SkipWithError("not every record was saved");
        }
        const QStringList methods = server.requestMethods();
        state.counters["requests"] = static_cast<double>(methods.size());
        for (const QString& method : {u"PUT"_s, u"GET"_s, u"PROPFIND"_s}) {
            state.counters[method.toStdString()] = static_cast<double>(methods.count(method));
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstUploadToApache)->Arg(500)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The batch the coordinator hands the engine when every membership waits to be sent, as after
// the sync folder was lost: the batch looks up the record built for each of its saves.
void BM_BatchOfEveryPendingMembership(benchmark::State& state) {
    bench::ensureCoreApplication();
    if (!WebDAVTestServer::isAvailable()) {
        state.SkipWithError("Apache is not installed");
        return;
    }
    const auto count = static_cast<std::size_t>(state.range(0));
    WebDAVTestServer server;
    SyncComputer computer = makeComputer(server);
    // The coordinator makes its own engine.
    runTask(computer.engine->cancelOperations());
    QTemporaryDir storage;
    std::shared_ptr<ChannelInstallationLibrary> library = openLibrary(
        std::make_unique<FileChannelInstallationStorage>(storage.filePath(u"Channels.plist"_s)));
    SilentSyncManager manager;
    const auto coordinator =
        ChannelMembershipSyncCoordinator::create(library, computer.container, manager);
    runTask(coordinator->start(), std::chrono::minutes(1));
    InstallationFile file = library->file();
    for (std::size_t index = 0; index < count; ++index) {
        const QUuid id = QUuid::createUuid();
        ChannelInstallationLibrary::recordMembershipChange(
            file, id,
            *ChannelURL::parse(u"https://channels.example.com/"_s + upperCaseUUIDText(id)),
            u"Channel %1"_s.arg(index), false, false);
    }
    InstallationLibraryTesting::persistFile(*library, std::move(file));
    coordinator->schedulePendingChanges();
    for (auto _ : state) {
        const std::optional<SyncRecordZoneChangeBatch> batch =
            runTask(coordinator->nextRecordZoneChangeBatch(SyncSendChangesContext{},
                                                           *coordinator->engine()),
                    std::chrono::minutes(5));
        if (!batch || batch->recordsToSave().size() != count) {
            state.SkipWithError("not every pending membership is in the batch");
            return;
        }
    }
}
BENCHMARK(BM_BatchOfEveryPendingMembership)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);

enum class RaceServer { rcloneLike, nginxLike, lighttpd, apache };

const QString zoneIdentityPath = membershipZone + u"/zone-id"_s;

QString membershipPath(const QUuid& id) {
    return membershipZone + u'/' + upperCaseUUIDText(id) + u".json"_s;
}

std::optional<qint64> versionIn(const std::optional<QByteArray>& bytes, const QUuid& id) {
    const std::optional<SyncRecord> record =
        bytes ? decodeRecordFile(*bytes, recordIDOf(id)) : std::nullopt;
    const std::optional<JSONValue> version = record ? record->field(u"version"_s) : std::nullopt;
    return version ? std::optional<qint64>(version->numberText().toLongLong()) : std::nullopt;
}

// One server of the race, the readers on it, and what was seen of its files.
class RaceSite {
public:
    explicit RaceSite(RaceServer kind) {
        if (kind == RaceServer::lighttpd || kind == RaceServer::apache) {
            real_ = std::make_unique<WebDAVTestServer>(kind == RaceServer::lighttpd
                                                           ? WebDAVTestServer::Kind::lighttpd
                                                           : WebDAVTestServer::Kind::apache);
            return;
        }
        scripted_ = std::make_unique<ScriptedWebDAVServer>();
        scripted_->imitate(kind == RaceServer::rcloneLike ? ScriptedWebDAVServer::Imitation::rclone
                                                          : ScriptedWebDAVServer::Imitation::nginx);
        // Every write that puts an older version of a record over a newer one, as it arrives.
        scripted_->setFault(
            [this](const RecordedHTTPRequest& request) -> std::optional<TestHTTPResponse> {
                if (request.method == "PUT" && request.path.endsWith(".json")) {
                    const QString path = QString::fromUtf8(request.path.sliced(5));
                    const QUuid id =
                        QUuid::fromString(QStringView(path).sliced(membershipZone.size() + 1, 36));
                    const std::optional<qint64> sent = versionIn(request.body, id);
                    const std::optional<qint64> stored = versionIn(scripted_->file(path), id);
                    olderOverNewer_ += sent && stored && *sent < *stored ? 1 : 0;
                }
                return std::nullopt;
            });
    }

    std::unique_ptr<SyncReader> reader(const QString& userName) const {
        if (real_) {
            return std::make_unique<SyncReader>(real_->collectionURL(), real_->userName(),
                                                real_->password(), real_->clientConfiguration());
        }
        return std::make_unique<SyncReader>(scripted_->collectionURL(), userName, u"secret"_s,
                                            scripted_->clientConfiguration());
    }

    std::optional<QByteArray> file(const QString& path) const {
        return real_ ? readTestFile(real_->collectionFolder() + u'/' + path)
                     : scripted_->file(path);
    }

    // After each step: a real server's files are looked at (a version that went down was
    // replaced by an older one), and the identity file's writes are counted.
    void look(const std::vector<QUuid>& ids) {
        for (const QUuid& id : ids) {
            const std::optional<qint64> version = versionIn(file(membershipPath(id)), id);
            if (real_ && version && seen_.contains(id) && *version < seen_[id]) {
                ++olderOverNewer_;
            }
            if (version) {
                seen_[id] = std::max(seen_[id], *version);
            }
        }
        const std::optional<QByteArray> identity = file(zoneIdentityPath);
        const QDateTime modified =
            real_ ? QFileInfo(real_->collectionFolder() + u'/' + zoneIdentityPath).lastModified()
                  : QDateTime();
        if (identity && (identity != identity_ || modified != identityModified_)) {
            ++identityWrites_;
        }
        identity_ = identity;
        identityModified_ = modified;
    }

    int olderOverNewer() const { return olderOverNewer_; }
    int identityWrites() const {
        return scripted_ ? static_cast<int>(scripted_->countWrites(zoneIdentityPath))
                         : identityWrites_;
    }

private:
    std::unique_ptr<ScriptedWebDAVServer> scripted_;
    std::unique_ptr<WebDAVTestServer> real_;
    std::map<QUuid, qint64> seen_;
    std::optional<QByteArray> identity_;
    QDateTime identityModified_;
    int olderOverNewer_ = 0;
    int identityWrites_ = 0;
};

std::map<QUuid, ChannelMembership> memberships(const SyncReader& reader) {
    std::map<QUuid, ChannelMembership> found;
    for (const ChannelMembership& record : reader.library->membershipRecords()) {
        found.emplace(record.id, record);
    }
    return found;
}

// Two readers over one server: 18 renames (every other one a race, both readers renaming the
// same Channel and the older one sending without fetching first) and 2 Channels followed anew.
// Counted: writes of an older version over a newer one, writes of the zone identity, and the
// rounds of one poll on each reader until they agree once idle.
void BM_TwoReaderRenameRace(benchmark::State& state) {
    bench::ensureCoreApplication();
    const auto kind = static_cast<RaceServer>(state.range(0));
    if ((kind == RaceServer::lighttpd &&
         !WebDAVTestServer::isAvailable(WebDAVTestServer::Kind::lighttpd)) ||
        (kind == RaceServer::apache && !WebDAVTestServer::isAvailable())) {
        state.SkipWithError("the server is not installed");
        return;
    }
    for (auto _ : state) {
        RaceSite site(kind);
        std::unique_ptr<SyncReader> a = site.reader(u"a"_s);
        std::unique_ptr<SyncReader> b = site.reader(u"b"_s);
        std::vector<QUuid> ids;
        for (int index = 0; index < 4; ++index) {
            ids.push_back(QUuid::createUuid());
            a->follow(ids.back(), u"Channel %1"_s.arg(index));
        }
        a->syncNow();
        b->syncNow();
        site.look(ids);
        int renames = 0;
        for (int step = 0; step < 20; ++step) {
            if (step == 5 || step == 12) {
                SyncReader& reader = step == 5 ? *a : *b;
                ids.push_back(QUuid::createUuid());
                reader.follow(ids.back(), u"New %1"_s.arg(step));
                reader.syncNow();
            } else if (step % 2 == 1) {
                const QUuid id = ids[static_cast<std::size_t>(step) % 4];
                a->follow(id, u"A %1"_s.arg(step));
                a->follow(id, u"A %1 again"_s.arg(step));
                b->follow(id, u"B %1"_s.arg(step));
                a->syncNow();
                b->sendOnly();
                site.look(ids);
                b->syncNow();
                ++renames;
            } else {
                SyncReader& reader = step % 4 == 0 ? *a : *b;
                reader.follow(ids[static_cast<std::size_t>(step) % 4], u"Step %1"_s.arg(step));
                reader.syncNow();
                ++renames;
            }
            site.look(ids);
        }
        int polls = 0;
        while (polls < 10 && memberships(*a) != memberships(*b)) {
            a->syncNow();
            b->syncNow();
            site.look(ids);
            ++polls;
        }
        state.counters["renames"] = renames;
        state.counters["olderOverNewer"] = site.olderOverNewer();
        state.counters["identityWrites"] = site.identityWrites();
        state.counters["pollsToAgree"] = polls;
        state.counters["agree"] = memberships(*a) == memberships(*b) ? 1 : 0;
    }
}
BENCHMARK(BM_TwoReaderRenameRace)
    ->ArgName("server(0 rclone-like,1 nginx-like,2 lighttpd,3 Apache)")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The requests of one poll of a reader that changed nothing, on a server whose listings carry
// no tags (nginx-like), with this many Channels.
void BM_IdlePollWithoutListingTags(benchmark::State& state) {
    bench::ensureCoreApplication();
    const int count = static_cast<int>(state.range(0));
    ScriptedWebDAVServer server;
    server.imitate(ScriptedWebDAVServer::Imitation::nginx);
    SyncReader a(server.collectionURL(), u"a"_s, u"secret"_s, server.clientConfiguration());
    for (int index = 0; index < count; ++index) {
        a.follow(QUuid::createUuid(), u"Channel %1"_s.arg(index));
    }
    a.syncNow();
    server.advanceClock(10); // the files are not of the listing's own second
    a.syncNow();
    qsizetype requests = 0;
    for (auto _ : state) {
        const qsizetype before = server.http().requestCount();
        a.syncNow();
        requests = server.http().requestCount() - before;
    }
    state.counters["requestsPerPoll"] = static_cast<double>(requests);
}
BENCHMARK(BM_IdlePollWithoutListingTags)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orrisweave
