#include "app/shell/channel_management_controller.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_spinner.h"
#include "app/shell/reader_window.h"
#include "tests/app/management/channel_manager_test_support.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using test_support::browseManifest;
using test_support::channelA;
using test_support::channelB;
using test_support::channelC;
using test_support::spinEventLoopUntil;

// The texts of the visible alert under `root`; empty when there is none.
QStringList visibleAlertTexts(QWidget* root) {
    const auto boxes = root->findChildren<QMessageBox*>();
    for (QMessageBox* box : boxes) {
        if (box->isVisible()) {
            return {box->text(), box->informativeText()};
        }
    }
    return {};
}

void closeVisibleAlert(QWidget* root) {
    const auto boxes = root->findChildren<QMessageBox*>();
    for (QMessageBox* box : boxes) {
        if (box->isVisible()) {
            box->accept();
        }
    }
}

// The management controller on a shown reader window, over a real manager that installs from
// the HTTPS test server into a storage folder of its own.
class ChannelManagementControllerTest : public test_support::ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        window = std::make_unique<ReaderWindow>();
        window->resize(900, 600);
        ASSERT_TRUE(test_support::showAndExpose(window.get()));
        controller = std::make_unique<ChannelManagementController>(window.get());
        controller->setChannelManager(manager.get());
    }

    void TearDown() override {
        controller.reset();
        window.reset();
        ManagerTest::TearDown();
    }

    ChannelAddSheet& sheet() { return *controller->addChannelSheet(); }

    std::unique_ptr<ReaderWindow> window;
    std::unique_ptr<ChannelManagementController> controller;
};

TEST_F(ChannelManagementControllerTest, AnAddressTypedWithSpacesIsInstalledAndReachesTheLibrary) {
    serve("/feed-a", browseManifest(channelA, u"Harbour Notes"_s));
    controller->addChannel();
    ASSERT_TRUE(sheet().isVisible());
    EXPECT_EQ(sheet().windowModality(), Qt::WindowModal);
    const QString address = server.url(u"/feed-a").absoluteString();
    sheet().addressField()->setText(u"  "_s + address + u"\n"_s);
    sheet().addButton()->click();

    EXPECT_TRUE(controller->isBusy());
    EXPECT_EQ(sheet().addButton()->text(), u"Adding\u2026");
    EXPECT_FALSE(sheet().addButton()->isEnabled());
    EXPECT_FALSE(sheet().addressField()->isEnabled());
    // A spinner turns while the Channel is being added.
    auto* progress = test_support::findByName<ReaderSpinner>(&sheet(), u"add-channel-progress"_s);
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(progress->isAnimating());
    // Pressing again while adding does nothing.
    controller->completeAddChannel();

    ASSERT_TRUE(
        spinEventLoopUntil([&] { return !controller->isBusy(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(sheet().isVisible());
    EXPECT_EQ(sheet().result(), ChannelManagementController::addedResultCode);
    EXPECT_TRUE(sheet().addressField()->text().isEmpty());
    EXPECT_EQ(sheet().addButton()->text(), u"Add Channel");
    EXPECT_TRUE(sheet().addButton()->isEnabled());
    EXPECT_FALSE(progress->isVisibleTo(&sheet()));
    EXPECT_FALSE(progress->isAnimating());
    const std::vector<Channel> channels = manager->channels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels.front().id, channelA);
    EXPECT_EQ(channels.front().url.absoluteString(), address);
    EXPECT_TRUE(manager->isChannelInstalled(channelA));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(ChannelManagementControllerTest, ReturnAddsEveryTimeTheSheetOpens) {
    serve("/feed-a", browseManifest(channelA, u"Harbour Notes"_s));
    serve("/feed-b", browseManifest(channelB, u"Lighthouse Log"_s));
    for (const char* path : {"/feed-a", "/feed-b"}) {
        SCOPED_TRACE(path);
        controller->addChannel();
        ASSERT_TRUE(sheet().isVisible());
        EXPECT_TRUE(sheet().addButton()->isDefault());
        EXPECT_FALSE(sheet().cancelButton()->isDefault());
        sheet().addressField()->setFocus();
        QTest::keyClicks(sheet().addressField(),
                         server.url(QString::fromLatin1(path)).absoluteString());
        QTest::keyClick(sheet().addressField(), Qt::Key_Return);
        EXPECT_TRUE(controller->isBusy());
        ASSERT_TRUE(
            spinEventLoopUntil([&] { return !controller->isBusy(); }, std::chrono::seconds(30)));
        EXPECT_FALSE(sheet().isVisible());
    }
    EXPECT_EQ(manager->channels().size(), 2u);
}

TEST_F(ChannelManagementControllerTest,
       AfterAnAlertTypingGoesOnInTheAddressFieldWithItsTextSelected) {
    server.route("/missing", test_support::TestHTTPResponse::withBody(404, "gone"));
    const QString missing = server.url(u"/missing").absoluteString();
    for (const QString& address : {u"http://example.com/feed"_s, missing}) {
        SCOPED_TRACE(address.toStdString());
        controller->addChannel();
        ASSERT_TRUE(sheet().isVisible());
        sheet().addressField()->setText(address);
        sheet().addButton()->setFocus();
        sheet().addButton()->click();
        ASSERT_TRUE(spinEventLoopUntil([&] { return visibleAlertTexts(&sheet()).size() == 2; },
                                       std::chrono::seconds(30)));
        QPushButton* ok = nullptr;
        for (QMessageBox* box : sheet().findChildren<QMessageBox*>()) {
            if (box->isVisible()) {
                ok = box->findChild<QPushButton*>(u"reader-alert-button-0"_s);
            }
        }
        ASSERT_NE(ok, nullptr);
        ok->click();
        ASSERT_TRUE(spinEventLoopUntil([&] { return visibleAlertTexts(&sheet()).isEmpty(); }));
        EXPECT_TRUE(sheet().isVisible());
        EXPECT_EQ(sheet().focusWidget(), sheet().addressField());
        EXPECT_EQ(sheet().addressField()->selectedText(), address);
        controller->cancelAddChannel();
    }
}

TEST_F(ChannelManagementControllerTest, AnAddressIsNeverCutToAnotherOne) {
    // Beyond the 32,767 characters a line field keeps by default: cut there, the address would
    // lose its fragment and become an acceptable one.
    const QString longPath = QString(40'000, u'a');
    const QString withFragment = u"https://example.com/"_s + longPath + u"#part"_s;
    controller->addChannel();
    ASSERT_TRUE(sheet().isVisible());
    sheet().addressField()->setText(withFragment);
    EXPECT_EQ(sheet().addressField()->text(), withFragment);
    controller->completeAddChannel();
    EXPECT_FALSE(controller->isBusy());
    EXPECT_EQ(visibleAlertTexts(&sheet()).value(0), u"Channel Could Not Be Added"_s);
    closeVisibleAlert(&sheet());

    // An address too long for the field is refused as such, not added as what was kept of it.
    const QString tooLong = u"https://example.com/"_s + QString(1'100'000, u'a');
    sheet().addressField()->setText(tooLong);
    controller->completeAddChannel();
    EXPECT_FALSE(controller->isBusy());
    EXPECT_EQ(visibleAlertTexts(&sheet()),
              (QStringList{u"Channel Could Not Be Added"_s,
                           u"The address is too long. Enter an address shorter than 1,048,576 "
                           u"characters."_s}));
    closeVisibleAlert(&sheet());
    controller->cancelAddChannel();
    EXPECT_TRUE(manager->channels().empty());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ChannelManagementControllerTest,
       AnUnacceptableAddressIsRefusedOnTheSheetWithoutANetworkCall) {
    const std::vector<QString> addresses = {
        u"http://example.com/feed"_s, u"https://user@example.com/feed"_s,
        u"https://example.com/feed#part"_s, u"not an address"_s, u""_s};
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        controller->addChannel();
        ASSERT_TRUE(sheet().isVisible());
        sheet().addressField()->setText(address);
        controller->completeAddChannel();
        EXPECT_EQ(visibleAlertTexts(&sheet()),
                  (QStringList{u"Channel Could Not Be Added"_s,
                               u"Enter a valid HTTPS Channel address without credentials or a "
                               u"fragment."_s}));
        EXPECT_FALSE(controller->isBusy());
        EXPECT_TRUE(sheet().addressField()->isEnabled());
        EXPECT_TRUE(sheet().isVisible());
        closeVisibleAlert(&sheet());
        controller->cancelAddChannel();
        EXPECT_FALSE(sheet().isVisible());
    }
    EXPECT_TRUE(manager->channels().empty());
}

TEST_F(ChannelManagementControllerTest, AFailedInstallationKeepsTheSheetOpenWithItsAddress) {
    server.route("/missing", test_support::TestHTTPResponse::withBody(404, "gone"));
    controller->addChannel();
    const QString address = server.url(u"/missing").absoluteString();
    sheet().addressField()->setText(address);
    controller->completeAddChannel();
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return !controller->isBusy(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(sheet().isVisible());
    EXPECT_EQ(sheet().addressField()->text(), address);
    EXPECT_TRUE(sheet().addButton()->isEnabled());
    EXPECT_EQ(visibleAlertTexts(&sheet()).size(), 2);
    EXPECT_TRUE(manager->channels().empty());
}

TEST_F(ChannelManagementControllerTest,
       CancellingDuringAnInstallationClosesTheSheetAndShowsNoAlert) {
    serve("/slow", browseManifest(channelA, u"Slow"_s));
    client->holdResponses();
    controller->addChannel();
    sheet().addressField()->setText(server.url(u"/slow").absoluteString());
    controller->completeAddChannel();
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return client->heldCount() == 1; }, std::chrono::seconds(30)));

    sheet().cancelButton()->click();
    EXPECT_FALSE(sheet().isVisible());
    EXPECT_EQ(sheet().result(), 0);
    // The installation ends by the cancellation, without its response ever arriving.
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return !controller->isBusy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(client->heldCount(), 1u);
    EXPECT_TRUE(visibleAlertTexts(window.get()).isEmpty());
    EXPECT_FALSE(sheet().isVisible());
    EXPECT_EQ(sheet().addButton()->text(), u"Add Channel");
    EXPECT_TRUE(sheet().addButton()->isEnabled());
    EXPECT_TRUE(sheet().addressField()->isEnabled());

    // The response let through afterwards installs nothing.
    client->release(0);
    spinEventLoopUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(manager->channels().empty());
    EXPECT_FALSE(manager->isChannelInstalled(channelA));
    EXPECT_TRUE(visibleAlertTexts(window.get()).isEmpty());
}

TEST_F(ChannelManagementControllerTest,
       AnAddressFromTheDirectoryOpensTheSheetFilledInUnlessOneIsUp) {
    const ChannelURL address = server.url(u"/from-directory");
    controller->addChannelWithURL(address);
    ASSERT_TRUE(sheet().isVisible());
    EXPECT_EQ(sheet().addressField()->text(), address.absoluteString());
    controller->cancelAddChannel();

    auto* other = new QDialog(window.get());
    other->setWindowModality(Qt::WindowModal);
    other->open();
    controller->addChannelWithURL(server.url(u"/another"));
    EXPECT_FALSE(sheet().isVisible());
    EXPECT_EQ(sheet().addressField()->text(), address.absoluteString());
    other->reject();
}

TEST_F(ChannelManagementControllerTest, BrowseChannelsShowsTheDirectory) {
    controller->browseChannels();
    EXPECT_TRUE(manager->isShowingDirectory());
}

TEST_F(ChannelManagementControllerTest, TheRemovalSheetListsNameAndAddressAndRemovesTheChosenOne) {
    serve("/a", browseManifest(channelA, u"Alpha"_s));
    serve("/b", browseManifest(channelB, u"Beta"_s));
    serve("/c", browseManifest(channelC, u"Gamma"_s));
    install("/a");
    install("/b");
    install("/c");
    // Reading the second preselects it.
    manager->selectChannel(channelB, std::nullopt);

    controller->deleteChannel();
    auto* list = test_support::findByName<QComboBox>(window.get(), u"remove-channel-list"_s);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0), u"Alpha \u2014 "_s + server.url(u"/a").absoluteString());
    EXPECT_EQ(list->itemText(1), u"Beta \u2014 "_s + server.url(u"/b").absoluteString());
    EXPECT_EQ(list->currentIndex(), 1);
    list->setCurrentIndex(2);
    auto* remove = test_support::findByName<QPushButton>(window.get(), u"remove-channel-button"_s);
    ASSERT_NE(remove, nullptr);
    remove->click();

    // The Channel leaves the list once the file without it is stored.
    const auto remaining = [this] {
        std::vector<QUuid> ids;
        for (const Channel& channel : manager->channels()) {
            ids.push_back(channel.id);
        }
        return ids;
    };
    EXPECT_TRUE(test_support::spinEventLoopUntil([&] { return remaining().size() == 2; }));
    EXPECT_EQ(remaining(), (std::vector<QUuid>{channelA, channelB}));
}

TEST_F(ChannelManagementControllerTest, TheRemovalSheetStaysWithinTheWindowAndShowsALongNameWhole) {
    QString name;
    for (int word = 0; name.size() < 300; ++word) {
        name += u"Harbourmaster%1 "_s.arg(word);
    }
    name = name.trimmed();
    serve("/a", browseManifest(channelA, name));
    install("/a");
    controller->deleteChannel();
    auto* sheet = test_support::findByName<QDialog>(window.get(), u"remove-channel-sheet"_s);
    auto* list = test_support::findByName<QComboBox>(window.get(), u"remove-channel-list"_s);
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(spinEventLoopUntil([&] { return sheet->isVisible(); }));
    EXPECT_LE(sheet->frameGeometry().width(), window->width());
    const QString whole = name + u" — "_s + server.url(u"/a").absoluteString();
    EXPECT_EQ(list->itemText(0), whole);
    EXPECT_EQ(list->itemData(0, Qt::ToolTipRole).toString(), plainToolTip(whole));
    // The chosen Channel is named whole below the list, wrapped between its words.
    auto* chosen = test_support::findByName<QLabel>(sheet, u"remove-channel-chosen"_s);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->text(), whole);
    EXPECT_EQ(chosen->textFormat(), Qt::PlainText);
    EXPECT_TRUE(chosen->wordWrap());
    EXPECT_LE(chosen->geometry().right(), sheet->contentsRect().right());
    list->setCurrentIndex(0);
    closeVisibleAlert(window.get());
    sheet->reject();
}

TEST_F(ChannelManagementControllerTest, CancellingTheRemovalSheetRemovesNothing) {
    serve("/a", browseManifest(channelA, u"Alpha"_s));
    install("/a");
    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    controller->deleteChannel();
    auto* list = test_support::findByName<QComboBox>(window.get(), u"remove-channel-list"_s);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentIndex(), 0);
    auto* cancel = test_support::findByName<QPushButton>(window.get(), u"remove-channel-cancel"_s);
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_EQ(manager->channels().size(), 1u);
}

TEST_F(ChannelManagementControllerTest, WithoutChannelsTheRemoveCommandSaysSo) {
    controller->deleteChannel();
    EXPECT_EQ(
        visibleAlertTexts(window.get()),
        (QStringList{u"No Channels to Remove"_s, u"Add a Channel before trying to remove one."_s}));
    EXPECT_TRUE(window->findChildren<QComboBox*>(u"remove-channel-list"_s).isEmpty());
}

TEST_F(ChannelManagementControllerTest, LinksAreHandledOneAtATimeAndAMalformedOneHaltsTheQueue) {
    serve("/a", browseManifest(channelA, u"Alpha"_s));
    install("/a");
    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    const auto link = [this](const char* path) -> QString {
        return u"orrisweave://channel?url="_s +
               QString::fromLatin1(
                   QUrl::toPercentEncoding(server.url(QString::fromLatin1(path)).absoluteString()));
    };
    controller->openChannelLinks(
        {link("/a"), u"orrisweave://nowhere"_s, link("/new"), u"orrisweave://"_s});
    // The followed Channel is selected; the malformed link's alert stops the queue.
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(channelA));
    EXPECT_EQ(visibleAlertTexts(window.get()).size(), 2);
    EXPECT_FALSE(sheet().isVisible());
    EXPECT_EQ(controller->pendingChannelLinks().size(), 2);

    closeVisibleAlert(window.get());
    ASSERT_TRUE(spinEventLoopUntil([&] { return sheet().isVisible(); }));
    EXPECT_EQ(sheet().addressField()->text(), server.url(u"/new").absoluteString());
    EXPECT_EQ(controller->pendingChannelLinks(), QStringList{u"orrisweave://"_s});
    // A link arriving while the sheet is up waits for it.
    controller->openChannelLinks({link("/a")});
    EXPECT_EQ(controller->pendingChannelLinks().size(), 2);
    controller->cancelAddChannel();
    ASSERT_TRUE(spinEventLoopUntil([&] { return controller->pendingChannelLinks().isEmpty(); }));
    EXPECT_FALSE(sheet().isVisible());
}

} // namespace
} // namespace orrisweave
