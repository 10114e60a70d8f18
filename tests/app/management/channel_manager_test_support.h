#pragma once

#include "app/management/channel_manager.h"
#include "app/management/installation_library_factory.h"
#include "app/management/sync/webdav_sync_container.h"
#include "core/model/notification_center.h"
#include "core/network/url_session_channel_http_client.h"
#include "tests/core/library/library_network_support.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_files.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace orrisweave::test_support {

// The Channels and views of the manager tests.
inline const QUuid channelA{QStringLiteral("aa000000-0000-4000-8000-00000000000a")};
inline const QUuid channelB{QStringLiteral("bb000000-0000-4000-8000-00000000000b")};
inline const QUuid channelC{QStringLiteral("cc000000-0000-4000-8000-00000000000c")};
inline const QUuid firstView{QStringLiteral("b1000000-0000-4000-8000-000000000001")};
inline const QUuid secondView{QStringLiteral("b2000000-0000-4000-8000-000000000002")};
inline const QUuid thirdView{QStringLiteral("b3000000-0000-4000-8000-000000000003")};

inline QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A version 9 manifest made from the shipped sample: the Channel's id, name and revision, and
// views of the kinds the manager treats apart (a Browse view, Search views, Content Pages).
struct ManagerManifest {
    struct View {
        QUuid id;
        QString kind = QStringLiteral("browse");
        // The Content Page's path.
        QString path;
        // The view's name; empty keeps the sample's.
        QString name{};
    };

    QUuid channelID;
    QUuid revision = QUuid::createUuid();
    QString name = QStringLiteral("Channel");
    std::vector<View> views;

    // The one endpoint a Search view of this Channel may name.
    QString searchPath(const QUuid& viewID) const {
        return QStringLiteral("/channels/") + channelID.toString(QUuid::WithoutBraces) +
               QStringLiteral("/search/") + viewID.toString(QUuid::WithoutBraces);
    }

    QByteArray bytes() const {
        QFile sample(test_support::sourceTreePath(QStringLiteral("samples/sample-channel.json")));
        if (!sample.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "the sample manifest cannot be read";
            return {};
        }
        QJsonObject root = QJsonDocument::fromJson(sample.readAll()).object();
        const QJsonArray sampleViews = root.value(QStringLiteral("views")).toArray();
        const QJsonObject browse = sampleViews.at(0).toObject();
        QJsonObject channel = root.value(QStringLiteral("channel")).toObject();
        channel.insert(QStringLiteral("id"), uuidText(channelID));
        channel.insert(QStringLiteral("name"), name);
        root.insert(QStringLiteral("channel"), channel);
        QJsonObject publication = root.value(QStringLiteral("publication")).toObject();
        publication.insert(QStringLiteral("id"), uuidText(revision));
        root.insert(QStringLiteral("publication"), publication);
        QJsonArray array;
        for (const View& view : views) {
            QJsonObject object = browse;
            object.insert(QStringLiteral("id"), uuidText(view.id));
            object.insert(QStringLiteral("kind"), view.kind);
            if (!view.name.isEmpty()) {
                object.insert(QStringLiteral("name"), view.name);
            }
            if (view.kind == QStringLiteral("search")) {
                object.insert(QStringLiteral("startCollectionId"), QJsonValue());
                object.insert(QStringLiteral("search"),
                              QJsonObject{{QStringLiteral("endpoint"), searchPath(view.id)},
                                          {QStringLiteral("method"), QStringLiteral("POST")},
                                          {QStringLiteral("maxPages"), 5}});
            } else if (view.kind == QStringLiteral("contentPage")) {
                object.insert(QStringLiteral("startCollectionId"), QJsonValue());
                object.insert(QStringLiteral("content"),
                              QJsonObject{{QStringLiteral("href"), view.path},
                                          {QStringLiteral("type"), QStringLiteral("text/html")}});
            }
            array.append(object);
        }
        root.insert(QStringLiteral("views"), array);
        return QJsonDocument(root).toJson(QJsonDocument::Compact);
    }
};

// A manifest whose views are all Browse views.
inline ManagerManifest browseManifest(const QUuid& channelID, const QString& name,
                                      const std::vector<QUuid>& views = {firstView}) {
    ManagerManifest manifest{channelID, QUuid::createUuid(), name, {}};
    for (const QUuid& view : views) {
        manifest.views.push_back({view, QStringLiteral("browse"), {}});
    }
    return manifest;
}

inline const QString managerContentType =
    QStringLiteral("application/vnd.veldtwing.channel+json; version=9");

// Records the manager's notifications by name, in order.
class NotificationRecorder final : public QObject {
public:
    explicit NotificationRecorder(const ChannelManager& manager) {
        for (const QLatin1StringView name : {ChannelManager::channelsDidChangeNotification,
                                             ChannelManager::channelSelectionDidChangeNotification,
                                             ChannelManager::refreshStateDidChangeNotification,
                                             ChannelManager::readingStateDidChangeNotification}) {
            NotificationCenter::defaultCenter().observe(
                QString(name), &manager, this,
                [this](const Notification& notification) { names.append(notification.name); });
        }
    }
    // The names without the "ChannelManager." prefix.
    QStringList shortNames() const {
        QStringList result;
        for (const QString& name : names) {
            result.append(name.mid(QStringLiteral("ChannelManager.").size()));
        }
        return result;
    }
    qsizetype count(QStringView shortName) const { return shortNames().count(shortName); }
    void clear() { names.clear(); }

    QStringList names;
};

// The window's side of the alerts, recorded; it answers each alert with `answer` when set.
class RecordingAlertPresenter final : public ChannelManagerAlertPresenting {
public:
    bool hasWindow() const override { return window; }
    bool hasAttachedSheet() const override { return sheetAttached; }
    void presentAlert(const ChannelManagerAlert& alert,
                      std::function<void(int)> answered) override {
        alerts.push_back(alert);
        answers.push_back(std::move(answered));
    }
    // Chooses a button of the last alert.
    void answerLast(int button) {
        std::function<void(int)> answer = std::move(answers.back());
        answers.pop_back();
        if (answer) {
            answer(button);
        }
    }

    bool window = true;
    bool sheetAttached = false;
    std::vector<ChannelManagerAlert> alerts;
    std::vector<std::function<void(int)>> answers;
};

// The article cache's side of the upkeep, recorded.
class RecordingArticleCache final : public ChannelArticleCachePruning {
public:
    void prune(const QSet<ChannelURL>& retained) override { prunes.push_back(retained); }
    std::uint64_t storeGeneration() const override { return generation; }

    std::vector<QSet<ChannelURL>> prunes;
    std::uint64_t generation = 0;
};

// Libraries over the real storage file of the storage folder, fetching through `client`.
inline ChannelManager::LibraryFactory
fileLibraryFactory(std::shared_ptr<ChannelHTTPClient> client,
                   ChannelInstallationLibrary::ContentLoading loading =
                       ChannelInstallationLibrary::ContentLoading::immediate) {
    return [client, loading] {
        return std::make_shared<ChannelInstallationLibrary>(
            std::make_unique<FileChannelInstallationStorage>(installationStorageFilePath()), client,
            ChannelManifestDecoder(), [] { return Instant::now(); }, loading);
    };
}

// The timing of a sync engine that works by itself as the application's does, except that it
// polls only when the test activates the reader, and pauses only briefly after a failure.
inline WebDAVSyncTiming activatedSyncTiming() {
    WebDAVSyncTiming timing;
    timing.pollInterval = std::chrono::hours(1);
    timing.failureDelay = std::chrono::milliseconds(200);
    return timing;
}

// A manager over a storage folder of its own (ORRISWEAVE_STORAGE_DIRECTORY) and the HTTPS test
// server, with the real file storage and a gated real transport.
class ManagerTest : public ::testing::Test {
protected:
    ManagerTest() : storage_("ORRISWEAVE_STORAGE_DIRECTORY", QFile::encodeName(folder.path())) {}

    void SetUp() override { createManager(); }

    void TearDown() override {
        client->interruptAll();
        manager.reset();
        spinEventLoopUntil([] { return false; }, std::chrono::milliseconds(10));
    }

    void createManager() {
        ChannelManager::Configuration configuration;
        configuration.transfer = server.clientConfiguration();
        configuration.makeLibrary = fileLibraryFactory(client, libraryLoading);
        configuration.makeSyncContainer = makeSyncContainer;
        manager = std::make_unique<ChannelManager>(std::move(configuration));
        manager->setAlertPresenter(&alerts);
        manager->setArticleCache(cache);
        recorder = std::make_unique<NotificationRecorder>(*manager);
    }

    // Ends what the manager's sync engine is doing, so that no sync still waits for a server
    // when the test's servers go.
    void stopMembershipSync() {
        if (manager && manager->membershipSync() && manager->membershipSync()->engine()) {
            runTask(manager->membershipSync()->engine()->cancelOperations(),
                    std::chrono::seconds(60));
        }
    }

    void serve(const QByteArray& path, const ManagerManifest& manifest,
               const TestHeaderList& headers = {}) {
        TestHTTPResponse response = TestHTTPResponse::withBody(200, manifest.bytes());
        response.withHeader("Content-Type", managerContentType.toUtf8());
        for (const auto& [name, value] : headers) {
            response.withHeader(name, value);
        }
        server.route(path, response);
    }

    ChannelInstallationResult install(const QByteArray& path) {
        return runTask(manager->installChannel(server.url(QString::fromUtf8(path))),
                       std::chrono::seconds(30));
    }

    QTemporaryDir folder;
    HTTPSTestServer server;
    std::shared_ptr<GatedHTTPClient> client =
        std::make_shared<GatedHTTPClient>(std::make_shared<URLSessionChannelHTTPClient>(
            server.clientConfiguration(), ChannelClientLimits::standard()));
    RecordingAlertPresenter alerts;
    std::shared_ptr<RecordingArticleCache> cache = std::make_shared<RecordingArticleCache>();
    std::unique_ptr<ChannelManager> manager;
    std::unique_ptr<NotificationRecorder> recorder;
    // How the libraries of the managers createManager makes load their content.
    ChannelInstallationLibrary::ContentLoading libraryLoading =
        ChannelInstallationLibrary::ContentLoading::immediate;
    // The sync service of the managers createManager makes; none: the application's.
    ChannelManager::SyncContainerFactory makeSyncContainer;

private:
    ScopedEnvironmentVariable storage_;
};

} // namespace orrisweave::test_support
