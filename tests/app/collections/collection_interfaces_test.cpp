/*
 * Tests the bookmarks and browse interfaces and the adapter between them and the channel manager.
 * SetUp() registers the interfaces, make() builds one from the registry, and select() supplies the
 * presentation that a test hands to show(). A click travels from the table to the manager and
 * comes back as an announcement, which follow() turns into another show(). The tests also cover
 * what must hold when an interface, the manager or a Channel goes away.
 */
#include "app/collections/channel_manager_collection_navigating.h"
#include "app/collections/collection_interfaces.h"
#include "app/collections/reader_collection_view_controller.h"
#include "app/collections/reader_placement_table_view.h"
#include "core/model/notification_center.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/support/widgets/content_interface_test_support.h"
#include "tests/support/widgets/scripted_url_opener.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QSplitter>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

class CollectionInterfacesTest : public EverythingChannelTest {
protected:
    void SetUp() override {
        EverythingChannelTest::SetUp();
        preferences = std::make_shared<QSettings>(folder.filePath(u"preferences.ini"_s),
                                                  QSettings::IniFormat);
        // Comes after the settings are made, since the pointer is null until then.
        registerCollectionInterfaces(registry, preferences, loader);
    }

    void TearDown() override {
        // The callback from follow() refers to an interface local to the test body, which is gone
        // by now, so the observer it was registered with is dropped before the base class cleans
        // up.
        observer.reset();
        EverythingChannelTest::TearDown();
    }

    // Hands the registry a plain manager pointer and a plain opener pointer; the fixture keeps
    // both objects, the caller owns the interface.
    std::unique_ptr<ContentInterface> make(ChannelViewKind kind) {
        return registry.make(kind, {manager.get(), opener.get()});
    }

    // Shows the interface again whenever the manager announces a new reading state, as the
    // content area does.
    void follow(ContentInterface& interface) {
        // The interface is captured by reference, so it must still exist whenever a reading state
        // is announced. The presentation is fetched anew each time rather than kept from the
        // registration.
        NotificationCenter::defaultCenter().observe(
            QString(ChannelManager::readingStateDidChangeNotification), manager.get(),
            observer.get(),
            [this, &interface](const Notification&) { interface.show(shownPresentation()); });
    }

    std::shared_ptr<QSettings> preferences;
    std::shared_ptr<ScriptedImageLoader> loader = std::make_shared<ScriptedImageLoader>();
    std::shared_ptr<ScriptedURLOpener> opener = std::make_shared<ScriptedURLOpener>();
    RecordingInterfaceRegistry registry;
    // Serves only as the object follow() registers with. Google Test builds a new fixture for each
    // test, so no registration is shared between tests.
    std::unique_ptr<QObject> observer = std::make_unique<QObject>();
};

TEST_F(CollectionInterfacesTest, RegistersBookmarksThenBrowseBothNeedingAPresentation) {
    // Stops the test before the indexing below could run past the end. The order counts too:
    // bookmarks at 0, browse at 1.
    ASSERT_EQ(registry.registrations.size(), 2u);
    EXPECT_EQ(registry.registrations[0].kind, ContentInterfaceKind(ChannelViewKind::bookmarks));
    EXPECT_EQ(registry.registrations[1].kind, ContentInterfaceKind(ChannelViewKind::browse));
    for (const ChannelViewKind kind : {ChannelViewKind::bookmarks, ChannelViewKind::browse}) {
        EXPECT_TRUE(registry.registration(kind)->needsPresentation);
        const std::unique_ptr<ContentInterface> interface = make(kind);
        auto* controller = qobject_cast<ReaderCollectionViewController*>(interface->widget());
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->interface(), kind);
    }
    // The interface is a temporary that lives to the end of the statement, long enough for the
    // cast; the resulting pointer is only compared with null.
    EXPECT_NE(qobject_cast<BookmarksViewController*>(make(ChannelViewKind::bookmarks)->widget()),
              nullptr);
    EXPECT_NE(qobject_cast<BrowseViewController*>(make(ChannelViewKind::browse)->widget()),
              nullptr);
}

TEST_F(CollectionInterfacesTest, BrowseShowsThePresentationAndOpensCollectionsThroughTheManager) {
    std::unique_ptr<ContentInterface> browse = make(ChannelViewKind::browse);
    QWidget* widget = browse->widget();
    widget->resize(1200, 600);
    ASSERT_TRUE(showAndExpose(widget));
    follow(*browse);
    browse->show(select(everything::browse));
    ASSERT_NE(findByName<QSplitter>(widget, u"browse-split"_s), nullptr);
    auto* controller = qobject_cast<ReaderCollectionViewController*>(widget);
    EXPECT_EQ(controller->columnCount(), 1);

    // A click on the collection row asks the manager, whose announcement shows the next column.
    ReaderPlacementTableView* list = findByName<ReaderPlacementTableView>(widget, u"browse-list"_s);
    ASSERT_NE(list, nullptr);
    // Row 1 is the second row, counting from 0. The click goes to the viewport, the part of a Qt
    // scroll area that receives the mouse.
    clickAt(list->viewport(), list->rectOfRow(1).center());
    ASSERT_TRUE(spinEventLoopUntil([&] { return controller->columnCount() == 2; },
                                   std::chrono::seconds(5)));
    // Checks the manager as well as the widget: two entries in its path for the two columns shown.
    EXPECT_EQ(manager->readingContext()->location.collectionPath.size(), 2u);
    EXPECT_NE(findByName<ReaderPlacementTableView>(widget, u"browse-column-0"_s), nullptr);

    // Closing the window empties the tables; that asks the manager for nothing.
    const ChannelNavigationLocation location = manager->readingContext()->location;
    // Forgets what the selection and the click recorded, so that any name found below comes from
    // closing alone.
    recorder->clear();
    browse.reset();
    EXPECT_EQ(manager->readingContext()->location, location);
    EXPECT_TRUE(recorder->names.isEmpty());
}

// The return values tell whether a request changed something: selecting the same placement again
// gives false although the manager is there.
TEST_F(CollectionInterfacesTest, TheAdapterCarriesRequestsToTheManagerAndOutlivesIt) {
    select(everything::browse);
    ChannelManagerCollectionNavigating navigating(manager.get());
    EXPECT_EQ(navigating.readingSnapshot(), manager->readingContext()->snapshot);
    EXPECT_TRUE(navigating.selectPlacement(everything::shelfRecord));
    EXPECT_EQ(manager->readingContext()->location.selectedPlacementID(), everything::shelfRecord);
    EXPECT_FALSE(navigating.selectPlacement(everything::shelfRecord)); // no change
    EXPECT_TRUE(navigating.descendIntoCollection(everything::shelfCollection));
    EXPECT_EQ(manager->readingContext()->location.collectionPath.size(), 2u);

    client->interruptAll();
    manager.reset();
    // The adapter was built from a plain pointer, yet must notice that the manager is gone: it
    // answers with null or false instead of reaching for it.
    EXPECT_EQ(navigating.readingSnapshot(), nullptr);
    EXPECT_FALSE(navigating.selectPlacement(std::nullopt));
    EXPECT_FALSE(navigating.descendIntoCollection(everything::shelfCollection));
}

TEST_F(CollectionInterfacesTest, PruningForgetsARemovedChannel) {
    const std::unique_ptr<ContentInterface> bookmarks = make(ChannelViewKind::bookmarks);
    auto* controller = qobject_cast<ReaderCollectionViewController*>(bookmarks->widget());
    std::weak_ptr<const ChannelSnapshot> snapshot;
    {
        // The block ends the test's own hold on the snapshot. With the presentation still in
        // scope, the weak pointer could not expire at the end.
        const ContentPresentation presentation = select(everything::bookmarks);
        snapshot = presentation.snapshot;
        bookmarks->show(presentation);
    }
    ASSERT_TRUE(controller->presentation());

    bookmarks->pruneState(listedChannelIDs());
    EXPECT_TRUE(controller->presentation()) << "a listed Channel keeps its state";

    // Hidden first, as the content area hides it when the shown Channel goes.
    bookmarks->deactivateSurface();
    runTask(manager->removeChannel(everything::channel));
    // The same call as before, but the list is read again after the removal and no longer has the
    // Channel, so this time its state must go.
    bookmarks->pruneState(listedChannelIDs());
    EXPECT_FALSE(controller->presentation());
    // Expires only when the last owner has let go, so a single column or detail view still holding
    // the snapshot would fail this.
    EXPECT_TRUE(snapshot.expired()) << "the columns and the detail let the snapshot go";
}

} // namespace
} // namespace orrisweave
