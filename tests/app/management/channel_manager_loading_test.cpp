#include "app/management/channel_manager.h"
#include "app/management/installation_library_factory.h"
#include "core/library/installation_file.h"
#include "core/library/installation_storage.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/described_error.h"
#include "tests/app/management/channel_manager_test_support.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

using ChannelManagerLoading = ManagerTest;

// Cuts the last byte off the stored manifest of the Channel; returns the decoder's description
// of what is left.
QString spoilStoredManifest(const QUuid& channelID) {
    FileChannelInstallationStorage storage(installationStorageFilePath());
    InstallationFile file = InstallationFile::decodedData(storage.load().value());
    ChannelCache& cache = file.channel(channelID)->cache;
    cache.bytes.chop(1);
    storage.save(file.encodedData());
    try {
        ChannelManifestDecoder().decode(cache.bytes, cache.contentType);
    } catch (const DescribedError& error) {
        return error.errorDescription();
    }
    return {};
}

TEST_F(ChannelManagerLoading, ABadManifestFoundAfterTheWindowShowsGivesTheLibraryUp) {
    for (const bool spoiled : {false, true}) {
        serve("/a.json", browseManifest(channelA, u"Alpha"_s, {firstView}));
        serve("/b.json", browseManifest(channelB, u"Beta"_s, {firstView}));
        install("/a.json");
        install("/b.json");
        manager->selectChannel(channelA, firstView);
        manager->flushLibrary();
        const QString failure = spoiled ? spoilStoredManifest(channelB) : QString();
        ASSERT_EQ(spoiled, !failure.isEmpty());
        manager.reset();
        libraryLoading = ChannelInstallationLibrary::ContentLoading::deferred;
        createManager();

        // The Channel being read opens; the other one is checked in the background.
        runTask(manager->loadLibrary({}));
        ASSERT_EQ(manager->channels().size(), 2u) << spoiled;
        EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::view(channelA, firstView));
        const std::shared_ptr<ChannelInstallationLibrary> library = manager->library();
        ASSERT_TRUE(library->isLoadingContent());
        // The other Channel's views are listed once it is checked.
        EXPECT_TRUE(manager->sidebarViews(channelB).empty());
        spinEventLoopUntil([&] { return !library->isLoadingContent() || !alerts.alerts.empty(); },
                           std::chrono::minutes(2));

        if (!spoiled) {
            EXPECT_TRUE(alerts.alerts.empty());
            EXPECT_EQ(manager->channels().size(), 2u);
            EXPECT_EQ(recorder->count(u"channelsDidChange"), 2);
            EXPECT_EQ(manager->sidebarViews(channelB).size(), 1u);
            // What the sidebar shows of the other Channel is known now.
            EXPECT_FALSE(library->channels().back().interfaceContent.empty());
        } else {
            // As a file that fails to open: the error is shown and no Channel is listed.
            ASSERT_EQ(alerts.alerts.size(), 1u);
            EXPECT_EQ(alerts.alerts.front().messageText, failure);
            EXPECT_TRUE(manager->channels().empty());
            EXPECT_FALSE(manager->sidebarSelection());
            EXPECT_EQ(recorder->count(u"channelsDidChange"), 2);
            try {
                manager->openLibrary();
                ADD_FAILURE() << "the library opened again";
            } catch (const DescribedError& error) {
                EXPECT_EQ(error.errorDescription(), failure);
            }
        }
        manager.reset();
        QFile::remove(installationStorageFilePath());
        libraryLoading = ChannelInstallationLibrary::ContentLoading::immediate;
        createManager();
    }
}

} // namespace
} // namespace orrisweave
