// The channel manager's reading-state upkeep, which runs on every navigation step: 20 Channels,
// each with a Publication view of 1,000 posts, and an article cache folder of 20,000 files, one
// per post. "Step" is the upkeep when nothing the cache depends on changed (the common case);
// "FirstUpkeep" is the one after the library opens, which lists the folder and finds nothing
// to delete. Needs the application layers (the manager lives there).

#ifdef ORRISWEAVE_BENCH_WITH_GUI

#include "app/management/channel_manager.h"
#include "core/library/installation_file.h"
#include "core/library/installation_storage.h"
#include "core/model/channel_interface_content.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/decoding/content_page_resources.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Times ChannelManager::noteReadingStateChanged() against generated data on disk. ManagerFixture
// decodes one manifest per Channel, saves them together as a storage file, and creates an article
// file for each article URL. It then gives the manager a library factory over that storage file
// and a FolderPruner over the article folder, so the upkeep works on real files. One benchmark
// repeats the call on a single fixture, the other makes a new fixture for each iteration.
constexpr int channelCount = 20;
constexpr int postsPerChannel = 1000;
// States version 9, as schemaVersion in publicationManifest() does; the two go together.
const QString contentType = u"application/vnd.veldtwing.channel+json; version=9"_s;

// Writes both numbers in zero-padded hexadecimal: idText(0x50000003, 255) gives
// 50000003-0000-4000-8000-0000000000ff. The leading digit of group keeps the kinds of id apart.
// Where index counts posts, the Channel number is added to group, so Channels share no record or
// placement id.
QString idText(int group, int index) {
    return u"%1-0000-4000-8000-%2"_s.arg(group, 8, 16, QChar(u'0')).arg(index, 12, 16, QChar(u'0'));
}

// A version 9 manifest with one Publication view over `postsPerChannel` published posts.
QByteArray publicationManifest(int channel) {
    const QString postType = idText(0x70000000, channel);
    const QString collection = idText(0x30000000, channel);
    QStringList records;
    QStringList placements;
    for (int post = 0; post < postsPerChannel; ++post) {
        const QString record = idText(0x50000000 + channel, post);
        // Each chained arg() fills the lowest marker left: %1 takes the record id, every %2 the
        // post number, %3 the type. The inserted texts must contain no markers themselves. summary
        // and image are left out, which the fields below allow.
        records << uR"({"id":"%1","slug":"post-%2","objectTypeId":"%3","objectTypeVersion":1,)"
                   uR"("values":{"title":"Post %2","date":"2024-05-01","body":"<p>%2</p>",)"
                   uR"("published":true}})"_s.arg(record)
                       .arg(post)
                       .arg(postType);
        placements << uR"({"id":"%1","kind":"record","recordId":"%2"})"_s.arg(
            idText(0x60000000 + channel, post), record);
    }
    const QString field = uR"({"key":"%1","name":"%1","kind":"%2","required":%3,)"
                          uR"("configuration":null})"_s;
    const QStringList fields{field.arg(u"title"_s, u"text"_s, u"true"_s),
                             field.arg(u"summary"_s, u"longText"_s, u"false"_s),
                             field.arg(u"date"_s, u"date"_s, u"true"_s),
                             field.arg(u"image"_s, u"image"_s, u"false"_s),
                             field.arg(u"body"_s, u"longText"_s, u"true"_s),
                             field.arg(u"published"_s, u"boolean"_s, u"true"_s)};
    // All nine strings go into one arg() call, so the markers are filled in a single pass and the
    // long joined texts are not searched again. %5 appears twice, so the view starts at the
    // collection that places the posts.
    return (uR"({"schemaVersion":9,"home":{"kind":"overview"},)"
            uR"("publication":{"id":"%1","publishedAt":"2024-05-01T10:00:00Z"},)"
            uR"("channel":{"id":"%2","slug":"bench","name":"Bench %3","summary":"Posts.",)"
            uR"("iconUrl":"https://example.com/icon.png","ownerHandle":"bench",)"
            uR"("createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-05-01T10:00:00Z"},)"
            uR"("views":[{"id":"%4","name":"Posts","kind":"publication","startCollectionId":"%5",)"
            uR"("downloadFields":null,"eventFields":null,"search":null,"content":null,"map":null}],)"
            uR"("objectTypes":[{"id":"%6","key":"post","name":"Post","version":1,)"
            uR"("display":{"titleField":"title","subtitleField":"summary","imageField":"image",)"
            uR"("primaryActionUrlField":null},"fields":[%7]}],"records":[%8],)"
            uR"("collections":[{"id":"%5","slug":"posts","name":"Posts","summary":null,)"
            uR"("imageUrl":null,"placements":[%9]}]})"_s)
        .arg(idText(0x20000000, channel), idText(0x10000000, channel), QString::number(channel),
             idText(0x40000000, channel), collection, postType, fields.join(u','),
             records.join(u','), placements.join(u','))
        .toUtf8();
}

InstalledChannel installedChannel(int index) {
    const QByteArray bytes = publicationManifest(index);
    const ChannelSnapshot snapshot = ChannelManifestDecoder().decode(bytes, contentType);
    const ChannelInterfaceFingerprints fingerprints =
        ChannelInterfaceContent::viewFingerprints(snapshot);
    const ChannelURL url =
        *ChannelURL::parse(u"https://host%1.example.com/manifest.json"_s.arg(index));
    // The values are positional and must follow the order InstalledChannel expects. The URL goes
    // into the cache as well, because ManagerFixture dereferences cache.manifestURL.
    return {snapshot.channel.id,
            snapshot.channel.name,
            url,
            ChannelCache{bytes, contentType, snapshot.publication.id, std::nullopt, url},
            ChannelSidebarState{true, std::nullopt},
            std::nullopt,
            snapshot.publication.id,
            std::nullopt,
            ChannelViewLocations{},
            fingerprints,
            fingerprints};
}

// The article cache's pruning over a folder of files named as the cache names them.
class FolderPruner final : public ChannelArticleCachePruning {
public:
    explicit FolderPruner(QString folder) : folder_(std::move(folder)) {}

    // A SHA-256 in hex is 64 characters without separators, so it works as a file name whatever
    // the URL holds. The fixture names its files through this too; a different rule there would
    // make prune() delete them.
    static QString fileName(const ChannelURL& url) {
        return QString::fromLatin1(
            QCryptographicHash::hash(url.absoluteString().toUtf8(), QCryptographicHash::Sha256)
                .toHex());
    }

    void prune(const QSet<ChannelURL>& retained) override {
        // A hash cannot be turned back into its URL, so the retained URLs are hashed and compared
        // by name. An empty set keeps nothing, and every listed file is removed.
        QSet<QString> kept;
        for (const ChannelURL& url : retained) {
            kept.insert(fileName(url));
        }
        QDir folder(folder_);
        // entryList() returns a finished list, so removing files during the loop does not disturb
        // it. Subfolders are not listed and stay.
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
            if (!kept.contains(name)) {
                folder.remove(name);
            }
        }
    }
    std::uint64_t storeGeneration() const override { return 0; }

private:
    QString folder_;
};

struct ManagerFixture {
    // Declared before manager and so destroyed after it: the folder, which deletes itself,
    // outlives the manager that uses it.
    QTemporaryDir folder;
    std::unique_ptr<ChannelManager> manager;

    ManagerFixture() {
        InstallationFile file;
        ChannelMembershipState membership;
        for (int index = 0; index < channelCount; ++index) {
            InstalledChannel channel = installedChannel(index);
            // The membership records, the order and file.channels get the same ids in the same
            // sequence. They are filled before channel is moved away.
            membership.records.push_back(
                {channel.id, channel.installURL, channel.name, false, 1, QUuid::createUuid()});
            membership.order.push_back(channel.id);
            file.channels.push_back(std::move(channel));
        }
        file.membership = std::move(membership);
        const QString path = folder.path() + u"/Channels.plist"_s;
        FileChannelInstallationStorage(path).save(file.encodedData());

        const QString articles = folder.path() + u"/Articles"_s;
        QDir().mkpath(articles);
        for (const InstalledChannel& channel : file.channels) {
            const ChannelSnapshot snapshot =
                ChannelManifestDecoder().decode(channel.cache.bytes, contentType);
            for (const ChannelURL& url :
                 ChannelArticleEndpoints::articleURLs(snapshot, *channel.cache.manifestURL)) {
                // Opening for writing creates an empty file, which is enough because the pruner
                // looks at names only.
                QFile article(articles + u'/' + FolderPruner::fileName(url));
                if (!article.open(QIODevice::WriteOnly)) {
                    throw std::runtime_error("cannot write the article folder");
                }
            }
        }
        // Expects 20 * 1000 = 20,000 names. Two posts with the same URL would share one file and
        // lower the count.
        if (QDir(articles).entryList(QDir::Files).size() != channelCount * postsPerChannel) {
            throw std::runtime_error("the article folder is not as expected");
        }

        ChannelManager::Configuration configuration;
        // The factory moves into the manager, which outlives this constructor, so path is captured
        // by value.
        configuration.makeLibrary = [path] {
            return std::make_shared<ChannelInstallationLibrary>(
                std::make_unique<FileChannelInstallationStorage>(path), nullptr,
                ChannelManifestDecoder(), [] { return Instant::now(); });
        };
        manager = std::make_unique<ChannelManager>(std::move(configuration));
        manager->setArticleCache(std::make_shared<FolderPruner>(articles));
        manager->openLibrary();
    }
};

void BM_ManagerReadingStateUpkeepStep(benchmark::State& state) {
    ManagerFixture fixture;
    // Takes the first upkeep, with its folder listing, out of the timing; without this call the
    // first iteration would include it.
    fixture.manager->noteReadingStateChanged();
    for (auto _ : state) {
        fixture.manager->noteReadingStateChanged();
    }
}
BENCHMARK(BM_ManagerReadingStateUpkeepStep)->Unit(benchmark::kMicrosecond);

void BM_ManagerReadingStateFirstUpkeep(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A manager has its first upkeep once, so each iteration needs a new fixture. Building it
        // writes 20,000 article files, which happens while the timer is paused.
        ManagerFixture fixture;
        state.ResumeTiming();
        fixture.manager->noteReadingStateChanged();
        state.PauseTiming();
        fixture.manager.reset();
        state.ResumeTiming();
    }
}
// The fixed count bounds the setup work: three iterations create 60,000 article files.
BENCHMARK(BM_ManagerReadingStateFirstUpkeep)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace orrisweave

#endif
