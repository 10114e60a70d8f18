/*
 * Measures how the sidebar and the content area keep up with a Channel manager that holds 500
 * Channels. The Channels are stamped out of one generated manifest by replacing text in its bytes,
 * then installed by a fixture that shows both views and attaches them to the manager. One
 * benchmark calls the sidebar's rebuild and repaint directly; the other changes stored state
 * through the manager and leaves the reaction to its observers. Each builds its fixture before the
 * timed loop, so installing is not part of the result.
 */
#include "app/management/channel_manager.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/sidebar_model.h"
#include "app/shell/sidebar_outline_view.h"
#include "app/shell/sidebar_view_controller.h"
#include "core/library/starter_channel.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "tests/support/run_task.h"
#include "tools/manifest_generator.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace orrisweave;
using namespace Qt::StringLiterals;

namespace {

constexpr int channelCount = 500;

// A small valid manifest (three views) made once; each Channel gets its own id and name.
std::vector<StarterChannel> starterChannels() {
    ManifestShape shape;
    shape.records = 4;
    shape.collections = 2;
    shape.placements = 5;
    shape.depth = 2;
    shape.objectTypes = 1;
    shape.targetBytes = 0;
    const QByteArray base = generateManifest(shape);
    const QString contentType = generatedManifestContentType(shape);
    // Decoding the manifest yields the id whose text is then searched for in the bytes of each
    // copy.
    const QByteArray baseID = ChannelManifestDecoder()
                                  .decode(base, contentType)
                                  .channel.id.toString(QUuid::WithoutBraces)
                                  .toUtf8();
    std::vector<StarterChannel> starters;
    for (int number = 0; number < channelCount; ++number) {
        // A version 5 id is computed from the number alone, so each run installs the same ids.
        const QUuid id = QUuid::createUuidV5(QUuid(), QString::number(number));
        QByteArray bytes = base;
        const QByteArray idText = id.toString(QUuid::WithoutBraces).toUtf8();
        // toString gives lower-case digits, so an id written in upper case needs a pass of its
        // own. Old and new ids are equally long, which keeps the manifest's size unchanged.
        bytes.replace(baseID, idText).replace(baseID.toUpper(), idText.toUpper());
        const QByteArray name =
            QByteArray("\"name\":\"Channel ") + QByteArray::number(number) + '"';
        // Matches this exact spelling only, with no space after the colon; with any other spelling
        // nothing is replaced and the Channels share one name.
        bytes.replace(QByteArray("\"name\":\"Generated Channel\""), name);
        const std::optional<ChannelURL> url =
            ChannelURL::parse(u"https://channels.example.org/"_s + QString::number(number));
        starters.emplace_back(id, *url, std::nullopt, contentType, bytes);
    }
    return starters;
}

// The reader window's two observers over a manager with 500 installed Channels, in a storage
// folder of its own.
class SidebarFixture {
public:
    SidebarFixture() {
        if (!folder_.isValid()) {
            throw std::runtime_error("no temporary folder");
        }
        qputenv("ORRISWEAVE_STORAGE_DIRECTORY", QFile::encodeName(folder_.path()));
        manager = std::make_unique<ChannelManager>();
        // Fails the run, instead of waiting forever, when installing throws.
        test_support::runTask(manager->openLibrary()->installStarterChannels(starterChannels()),
                              std::chrono::minutes(1));
        // The Channels went straight into the library, so the manager is notified before its list
        // is read; front() needs that list to be non-empty.
        manager->noteChannelsChanged();
        const Channel first = manager->channels().front();
        manager->selectChannel(first.id, std::nullopt);
        sidebar.resize(260, 800);
        sidebar.show();
        content.resize(800, 800);
        content.show();
        QApplication::processEvents();
        sidebar.setChannelManager(manager.get());
        content.setChannelManager(manager.get());
        QApplication::processEvents();
    }
    ~SidebarFixture() {
        // Both views let go of the manager while it is still alive.
        sidebar.setChannelManager(nullptr);
        content.setChannelManager(nullptr);
        qunsetenv("ORRISWEAVE_STORAGE_DIRECTORY");
    }

    // Declared first and so destroyed last: the folder is removed only after the views and the
    // manager are gone.
    QTemporaryDir folder_;
    std::unique_ptr<ChannelManager> manager;
    SidebarViewController sidebar;
    ContentViewController content;
};

// What "ChannelManager.channelsDidChange" costs the sidebar: the rows rebuilt from the manager
// (every Channel's views listed), expansion and selection re-applied, the rows on screen filled,
// and the outline painted.
void BM_SidebarRebuild500Channels(benchmark::State& state) {
    SidebarFixture fixture;
    for (auto _ : state) {
        fixture.sidebar.reloadChannels();
        // repaint() paints before it returns, which keeps the painting inside the timed iteration;
        // update() would leave it to a later pass of the event loop.
        fixture.sidebar.outlineView()->viewport()->repaint();
    }
    SidebarModel* model = fixture.sidebar.model();
    int viewRows = 0;
    int expanded = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        viewRows += model->rowCount(index);
        expanded += fixture.sidebar.outlineView()->isExpanded(index) ? 1 : 0;
    }
    state.counters["rows"] = double(model->rowCount());
    state.counters["viewRows"] = double(viewRows);
    state.counters["expanded"] = double(expanded);
}
BENCHMARK(BM_SidebarRebuild500Channels)->Unit(benchmark::kMillisecond);

// 100 refresh-state announcements, each with a real change of one Channel's stored-state
// message, answered by the sidebar and the content area.
void BM_RefreshStateStorm100With500Channels(benchmark::State& state) {
    SidebarFixture fixture;
    const std::vector<Channel> channels = fixture.manager->channels();
    class StorageFailure final : public DescribedError {
    public:
        QString errorDescription() const override { return u"The disk is full."_s; }
    } storageFailure;
    for (auto _ : state) {
        for (int step = 0; step < 50; ++step) {
            const QUuid& id = channels[static_cast<std::size_t>(step)].id;
            // Failure then success returns the Channel to having no message, so the next iteration
            // changes it again. 50 Channels with two calls each give the 100 counted below.
            fixture.manager->schedulePersistenceFailed(id, storageFailure);
            fixture.manager->schedulePersistenceSucceeded(id);
        }
    }
    state.counters["notifications"] = 100;
}
BENCHMARK(BM_RefreshStateStorm100With500Channels)->Unit(benchmark::kMillisecond);

} // namespace
