#pragma once

#include "core/library/installation_file.h"
#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/model/channel_interface_content.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/network/installation_error.h"
#include "tests/support/run_task.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orrisweave {

// Reaches the library's commit step and in-memory maps, which only its own operations use.
struct InstallationLibraryTesting {
    // Commits `file` as a whole, as the library's own changes commit theirs, and waits for it;
    // throws what its write threw.
    static void persistFile(ChannelInstallationLibrary& library, InstallationFile file) {
        auto stored = std::make_shared<const InstallationFile>(std::move(file));
        ChannelInstallationLibrary::CommitPreparation preparation =
            [stored](ChannelInstallationLibrary&) {
                return std::optional(ChannelInstallationLibrary::CommitPlan{
                    [stored](InstallationFile& changed) { changed = *stored; },
                    [](ChannelInstallationLibrary&) {}});
            };
        test_support::runTask(
            ChannelInstallationLibrary::commitWhenFree(library.lifetime_, std::move(preparation)),
            std::chrono::seconds(30));
    }
    // Waits, blocking, for the commit in flight (a sync merge, say) and adopts it, so that
    // `file()` holds it.
    static void settleCommit(ChannelInstallationLibrary& library) { library.settleCommit(); }
    static const ChannelInstallationLibrary::SnapshotMap&
    snapshots(const ChannelInstallationLibrary& library) {
        return library.snapshots_;
    }
    static const QUuid& contentGeneration(const ChannelInstallationLibrary& library) {
        return library.contentGeneration_;
    }
    // What a background refresh that received a new manifest leaves behind, without the network:
    // the Channel's record with the new cache and fingerprints (seen ones of vanished views
    // dropped) is written, and the new snapshot becomes the newest one but not the displayed one.
    static ChannelSnapshotPtr storeBackgroundDownload(ChannelInstallationLibrary& library,
                                                      const QUuid& channelID, ChannelCache cache) {
        auto snapshot = std::make_shared<const ChannelSnapshot>(
            ChannelManifestDecoder().decode(cache.bytes, cache.contentType));
        InstallationFile file = library.file();
        InstalledChannel& channel = *file.channel(channelID);
        channel.name = snapshot->channel.name;
        channel.cache = std::move(cache);
        channel.interfaceContent = ChannelInterfaceContent::viewFingerprints(*snapshot);
        std::erase_if(*channel.viewedInterfaceContent, [&](const auto& entry) {
            return !channel.interfaceContent.contains(entry.first);
        });
        persistFile(library, std::move(file));
        library.snapshots_.insert_or_assign(channelID, snapshot);
        return snapshot;
    }
};

namespace test_support {

// Ids the library tests share.
inline const QUuid firstID{QStringLiteral("c1000000-0000-4000-8000-000000000001")};
inline const QUuid secondID{QStringLiteral("c2000000-0000-4000-8000-000000000002")};
inline const QUuid followedID{QStringLiteral("c3000000-0000-4000-8000-000000000003")};
inline const QUuid removedID{QStringLiteral("c4000000-0000-4000-8000-000000000004")};
// A Channel this computer has never known.
inline const QUuid unknownID{QStringLiteral("c5000000-0000-4000-8000-000000000005")};
inline const QUuid firstRevision{QStringLiteral("f1000000-0000-4000-8000-000000000001")};
inline const QUuid secondRevision{QStringLiteral("f2000000-0000-4000-8000-000000000002")};
inline const QUuid readingView{QStringLiteral("d1000000-0000-4000-8000-000000000001")};
inline const QUuid otherView{QStringLiteral("d2000000-0000-4000-8000-000000000002")};
inline const QUuid removedView{QStringLiteral("d3000000-0000-4000-8000-000000000003")};

inline const QString manifestContentType =
    QStringLiteral("application/vnd.veldtwing.channel+json; version=4");

// Ids of the collections of a test manifest: a chain root → second → third, each placing the
// next through a collection placement (`chainPlacementID(n)` places collection n + 1).
inline QUuid chainCollectionID(int index) {
    return QUuid(QStringLiteral("e0000000-0000-4000-8000-0000000000%1")
                     .arg(index + 1, 2, 10, QLatin1Char('0')));
}
inline QUuid chainPlacementID(int index) {
    return QUuid(QStringLiteral("90000000-0000-4000-8000-0000000000%1")
                     .arg(index + 1, 2, 10, QLatin1Char('0')));
}

// A valid version 4 manifest: Browse views opening the root of a chain of `depth` collections
// (none without views).
struct TestManifest {
    QUuid channelID;
    QUuid revision;
    QString name = QStringLiteral("Tests");
    std::vector<QUuid> viewIDs;
    int depth = 3;

    QByteArray bytes() const {
        const auto quoted = [](const QUuid& id) -> QString {
            return QLatin1Char('"') + id.toString(QUuid::WithoutBraces) + QLatin1Char('"');
        };
        QStringList views;
        for (const QUuid& viewID : viewIDs) {
            views << QStringLiteral(
                         R"({"id":%1,"name":"View","kind":"browse","startCollectionId":%2})")
                         .arg(quoted(viewID), quoted(chainCollectionID(0)));
        }
        QStringList collections;
        const int collectionCount = viewIDs.empty() ? 0 : depth;
        for (int index = 0; index < collectionCount; ++index) {
            const QString placements =
                index + 1 < collectionCount
                    ? QStringLiteral(R"([{"id":%1,"kind":"collection","collectionId":%2}])")
                          .arg(quoted(chainPlacementID(index)),
                               quoted(chainCollectionID(index + 1)))
                    : QStringLiteral("[]");
            collections << QStringLiteral(R"({"id":%1,"slug":"c%2","name":"Shelf %2",)"
                                          R"("summary":null,"imageUrl":null,"placements":%3})")
                               .arg(quoted(chainCollectionID(index)), QString::number(index),
                                    placements);
        }
        QJsonEscape escape;
        return QStringLiteral(
                   R"({"schemaVersion":4,"home":{"kind":"overview"},)"
                   R"("publication":{"id":%1,"publishedAt":"2024-05-01T10:00:00Z"},)"
                   R"("channel":{"id":%2,"slug":"tests","name":%3,"summary":"A Channel for tests.",)"
                   R"("iconUrl":"https://example.com/icon.png","ownerHandle":"orrisweave-tests",)"
                   R"("createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-05-01T10:00:00Z"},)"
                   R"("views":[%4],"objectTypes":[],"records":[],"collections":[%5]})")
            .arg(quoted(revision), quoted(channelID), escape(name), views.join(QLatin1Char(',')),
                 collections.join(QLatin1Char(',')))
            .toUtf8();
    }

private:
    // A JSON string literal of the text.
    struct QJsonEscape {
        QString operator()(const QString& text) const {
            QString escaped = QStringLiteral("\"");
            for (const QChar character : text) {
                if (character == QLatin1Char('"') || character == QLatin1Char('\\')) {
                    escaped += QLatin1Char('\\');
                    escaped += character;
                } else if (character.unicode() < 0x20) {
                    escaped += QStringLiteral("\\u%1").arg(int(character.unicode()), 4, 16,
                                                           QLatin1Char('0'));
                } else {
                    escaped += character;
                }
            }
            return escaped + QLatin1Char('"');
        }
    };
};

// The error of type Error that the operation throws; none when it returns.
template <typename Error, typename Operation> std::optional<Error> errorOf(Operation operation) {
    try {
        operation();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

inline ChannelURL testURL(const QString& text) {
    std::optional<ChannelURL> url = ChannelURL::parse(text);
    if (!url) {
        throw std::invalid_argument("not an address: " + text.toStdString());
    }
    return std::move(*url);
}

// The installed record of a manifest as an installation writes it: expanded, every view seen,
// an empty map of view locations.
inline InstalledChannel installedChannel(const TestManifest& manifest, const QString& installURL) {
    const QByteArray bytes = manifest.bytes();
    const ChannelInterfaceFingerprints fingerprints = ChannelInterfaceContent::viewFingerprints(
        ChannelManifestDecoder().decode(bytes, manifestContentType));
    return InstalledChannel{
        manifest.channelID,
        manifest.name,
        testURL(installURL),
        ChannelCache{bytes, manifestContentType, manifest.revision, std::nullopt, std::nullopt},
        ChannelSidebarState{true, std::nullopt},
        std::nullopt,
        manifest.revision,
        std::nullopt,
        ChannelViewLocations{},
        fingerprints,
        fingerprints,
    };
}

inline ChannelMembership followedRecord(const InstalledChannel& channel, qint64 version = 1) {
    return {channel.id, channel.installURL, channel.name, false, version, QUuid::createUuid()};
}

// A file holding the Channels, each followed by one record in this order, all pending.
inline InstallationFile fileWith(const std::vector<InstalledChannel>& channels) {
    InstallationFile file;
    file.channels = channels;
    ChannelMembershipState state;
    for (const InstalledChannel& channel : channels) {
        state.records.push_back(followedRecord(channel));
        state.order.push_back(channel.id);
        state.pending.insert(channel.id);
    }
    file.membership = std::move(state);
    return file;
}

// Two installed Channels, the first with two views and the second with one, both followed, and
// the reader at `active`.
inline InstallationFile twoReadingChannels(const ChannelNavigationLocation& active) {
    const InstalledChannel first = installedChannel(
        {firstID, firstRevision, QStringLiteral("First"), {readingView, otherView}},
        QStringLiteral("https://first.example.com/"));
    const InstalledChannel second =
        installedChannel({secondID, firstRevision, QStringLiteral("Second"), {readingView}},
                         QStringLiteral("https://second.example.com/"));
    InstallationFile file = fileWith({first, second});
    file.activeLocation = active;
    return file;
}

// Storage in memory whose saves can be made to fail.
class MemoryStorage final : public ChannelInstallationStorage {
public:
    struct Contents {
        std::optional<QByteArray> bytes;
        int saves = 0;
        bool failSaves = false;
    };

    explicit MemoryStorage(std::shared_ptr<Contents> contents) : contents_(std::move(contents)) {}

    std::optional<QByteArray> load() const override { return contents_->bytes; }
    void save(const QByteArray& bytes) override {
        ++contents_->saves;
        if (contents_->failSaves) {
            throw std::runtime_error("the disk is full");
        }
        contents_->bytes = bytes;
    }

private:
    std::shared_ptr<Contents> contents_;
};

using ContentLoading = ChannelInstallationLibrary::ContentLoading;

inline std::unique_ptr<ChannelInstallationLibrary>
openLibrary(std::unique_ptr<ChannelInstallationStorage> storage,
            ContentLoading loading = ContentLoading::immediate) {
    return std::make_unique<ChannelInstallationLibrary>(
        std::move(storage), nullptr, ChannelManifestDecoder(), [] { return Instant::now(); },
        loading);
}

inline std::unique_ptr<ChannelInstallationLibrary>
openLibrary(const std::shared_ptr<MemoryStorage::Contents>& contents,
            ContentLoading loading = ContentLoading::immediate) {
    return openLibrary(std::make_unique<MemoryStorage>(contents), loading);
}

// A library over the bytes of `file` as the library's encoder writes them.
inline std::unique_ptr<ChannelInstallationLibrary>
openLibrary(const InstallationFile& file, ContentLoading loading = ContentLoading::immediate) {
    auto contents = std::make_shared<MemoryStorage::Contents>();
    contents->bytes = file.encodedData();
    return openLibrary(contents, loading);
}

} // namespace test_support
} // namespace orrisweave
