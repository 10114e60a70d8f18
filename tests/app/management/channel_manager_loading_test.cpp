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

class ChannelManagerLoading : public ManagerTest {
protected:
    // Two Channels of one Browse view, Beta installed last.
    void installAlphaAndBeta() {
        serve("/a.json", browseManifest(channelA, u"Alpha"_s, {firstView}));
        serve("/b.json", browseManifest(channelB, u"Beta"_s, {firstView}));
        install("/a.json");
        install("/b.json");
    }
};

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

// Replaces the stored active location.
void storeActiveLocation(const ChannelNavigationLocation& location) {
    FileChannelInstallationStorage storage(installationStorageFilePath());
    InstallationFile file = InstallationFile::decodedData(storage.load().value());
    file.activeLocation = location;
    storage.save(file.encodedData());
}

TEST_F(ChannelManagerLoading, PresentsTheChannelBeingReadOnceItsCheckInTheBackgroundIsAdopted) {
    struct Case {
        const char* name;
        // The stored location's view; a view the manifest lacks is repaired away at adoption.
        std::optional<QUuid> storedView;
        ChannelSidebarSelection adopted;
    };
    const Case cases[] = {
        {"a view", firstView, ChannelSidebarSelection::view(channelA, firstView)},
        {"the Home page", std::nullopt, ChannelSidebarSelection::channel(channelA)},
        {"a view that is gone", thirdView, ChannelSidebarSelection::channel(channelA)},
    };
    installAlphaAndBeta();
    manager->flushLibrary();
    manager.reset();
    libraryLoading = ChannelInstallationLibrary::ContentLoading::deferred;
    for (const Case& c : cases) {
        const ChannelNavigationLocation stored{channelA, c.storedView, {}, std::nullopt};
        storeActiveLocation(stored);
        createManager();

        runTask(manager->loadLibrary({}));

        // The stored location is selected as it is, and nothing reads its Channel here.
        const std::shared_ptr<ChannelInstallationLibrary> library = manager->library();
        EXPECT_EQ(library->activeLocation(), stored) << c.name;
        EXPECT_TRUE(manager->isShownChannelLoading()) << c.name;
        EXPECT_FALSE(manager->readingContext()) << c.name;
        EXPECT_FALSE(manager->channelHomeSnapshot()) << c.name;
        EXPECT_TRUE(manager->sidebarViews(channelA).empty()) << c.name;
        EXPECT_TRUE(library->isContentUnchecked(channelA)) << c.name;
        recorder->clear();

        spinEventLoopUntil([&] { return recorder->count(u"readingStateDidChange") > 0; },
                           std::chrono::minutes(2));

        EXPECT_FALSE(library->isContentUnchecked(channelA)) << c.name;
        EXPECT_FALSE(manager->isShownChannelLoading()) << c.name;
        EXPECT_EQ(manager->sidebarSelection(), c.adopted) << c.name;
        for (const QString& name : {u"channelsDidChange"_s, u"channelSelectionDidChange"_s}) {
            EXPECT_GE(recorder->count(name), 1) << c.name << ' ' << name.toStdString();
        }
        EXPECT_EQ(manager->sidebarViews(channelA).size(), 1u) << c.name;
        if (c.adopted.kind() == ChannelSidebarSelection::Kind::view) {
            const std::optional<ChannelReadingContext> context = manager->readingContext();
            ASSERT_TRUE(context) << c.name;
            EXPECT_EQ(context->snapshot->channel.id, channelA);
            EXPECT_EQ(context->location, library->activeLocation());
        } else {
            ASSERT_TRUE(manager->channelHomeSnapshot()) << c.name;
            EXPECT_EQ(manager->channelHomeSnapshot()->channel.id, channelA);
            EXPECT_EQ(library->activeLocation(),
                      (ChannelNavigationLocation{channelA, std::nullopt, {}, std::nullopt}));
        }
        spinEventLoopUntil([&] { return !library->isLoadingContent(); }, std::chrono::minutes(2));
        EXPECT_TRUE(alerts.alerts.empty()) << c.name;
        manager.reset();
    }
    libraryLoading = ChannelInstallationLibrary::ContentLoading::immediate;
    createManager();
}

TEST_F(ChannelManagerLoading, ABadManifestFoundAfterTheWindowShowsGivesTheLibraryUp) {
    struct Case {
        const char* name;
        // The Channel whose stored manifest is spoiled, if any; Alpha is being read.
        std::optional<QUuid> spoiled;
        // The lists announced: on opening, once Alpha is checked, and once all are (or the
        // library is given up).
        qsizetype announcedLists;
    };
    const Case cases[] = {
        {"sound manifests", std::nullopt, 3},
        {"a bad manifest of the other Channel", channelB, 3},
        {"a bad manifest of the Channel being read", channelA, 2},
    };
    for (const Case& c : cases) {
        installAlphaAndBeta();
        manager->selectChannel(channelA, firstView);
        manager->flushLibrary();
        const QString failure = c.spoiled ? spoilStoredManifest(*c.spoiled) : QString();
        ASSERT_EQ(c.spoiled.has_value(), !failure.isEmpty());
        manager.reset();
        libraryLoading = ChannelInstallationLibrary::ContentLoading::deferred;
        createManager();

        // The window opens before any manifest is checked, in the background.
        runTask(manager->loadLibrary({}));
        ASSERT_EQ(manager->channels().size(), 2u) << c.name;
        EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::view(channelA, firstView));
        const std::shared_ptr<ChannelInstallationLibrary> library = manager->library();
        ASSERT_TRUE(library->isLoadingContent());
        // The other Channel's views are listed once it is checked.
        EXPECT_TRUE(manager->sidebarViews(channelB).empty());
        spinEventLoopUntil([&] { return !library->isLoadingContent() || !alerts.alerts.empty(); },
                           std::chrono::minutes(2));

        EXPECT_EQ(recorder->count(u"channelsDidChange"), c.announcedLists) << c.name;
        if (!c.spoiled) {
            EXPECT_TRUE(alerts.alerts.empty());
            EXPECT_EQ(manager->channels().size(), 2u);
            EXPECT_EQ(manager->sidebarViews(channelB).size(), 1u);
            // What the sidebar shows of the other Channel is known now.
            EXPECT_FALSE(library->channels().back().interfaceContent.empty());
        } else {
            // As a file that fails to open: the error is shown and no Channel is listed.
            ASSERT_EQ(alerts.alerts.size(), 1u) << c.name;
            EXPECT_EQ(alerts.alerts.front().messageText, failure) << c.name;
            EXPECT_TRUE(manager->channels().empty());
            EXPECT_FALSE(manager->sidebarSelection());
            try {
                manager->openLibrary();
                ADD_FAILURE() << "the library opened again";
            } catch (const DescribedError& error) {
                EXPECT_EQ(error.errorDescription(), failure) << c.name;
            }
        }
        manager.reset();
        alerts.alerts.clear();
        QFile::remove(installationStorageFilePath());
        libraryLoading = ChannelInstallationLibrary::ContentLoading::immediate;
        createManager();
    }
}

} // namespace
} // namespace orrisweave
