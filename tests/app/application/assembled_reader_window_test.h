#pragma once

#include "app/application/reader_window_parts.h"
#include "app/interface-views/reader_download_service.h"
#include "app/interface-views/save_panel_download_destination.h"
#include "app/management/channel_application_bootstrap.h"
#include "app/management/channel_manager.h"
#include "app/shell/channel_management_controller.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/reader_application_delegate.h"
#include "app/shell/reader_preferences.h"
#include "app/shell/reader_window.h"
#include "app/shell/reader_window_alert_presenter.h"
#include "core/network/file_downloader.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_environment.h"

#include <QApplication>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace orrisweave {

// A storage folder of the test's own, named to the reader through the environment; the reader's
// preferences follow the folder's name.
struct AssembledReaderStorage {
    AssembledReaderStorage()
        : storageVariable_("ORRISWEAVE_STORAGE_DIRECTORY", QFile::encodeName(storage_.path())) {}

    QTemporaryDir storage_;
    test_support::ScopedEnvironmentVariable storageVariable_;
};

// The whole window as the application assembles it, over the storage folder in the environment
// with the starter Channels installed (offline, from the catalog compiled into the reader). A
// second one over the same folder, made once the first is gone, is the reader after a restart.
struct AssembledReaderWindow {
    AssembledReaderWindow() = default;
    AssembledReaderWindow(const AssembledReaderWindow&) = delete;
    AssembledReaderWindow& operator=(const AssembledReaderWindow&) = delete;

    ~AssembledReaderWindow() {
        window_.close();
        delegate_.reset();
        manager_.setAlertPresenter(nullptr);
    }

    // Launches the window at `size` as the application does and shows it.
    void launch(QSize size) {
        test_support::runTask(
            manager_.loadLibrary(ChannelApplicationBootstrap::bundledStarterLoader()));
        ReaderWindowServices services;
        services.preferences = readerPreferences();
        services.downloadService = &downloads_;
        services.alerts = &alerts_;
        delegate_ = std::make_unique<ReaderApplicationDelegate>(window_, manager_, management_,
                                                                makeReaderWindowParts(services));
        window_.resize(size);
        delegate_->applicationDidFinishLaunching();
        window_.show();
        content_ = window_.findChild<ContentViewController*>();
    }

    // Launches it at 1280 by 800 and waits until it is the active window, as a user meets it.
    void launchActive() {
        launch(QSize(1280, 800));
        ASSERT_NE(content_, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        window_.activateWindow();
        ASSERT_TRUE(test_support::spinEventLoopUntil(
            [this] { return QApplication::activeWindow() == &window_; }));
    }

    // Shows the named view of the named Channel, as choosing it in the sidebar does.
    void show(const QString& channelName, const QString& viewName) {
        const QUuid channelID = channelNamed(channelName);
        const std::optional<ChannelView> view = viewNamed(channelID, viewName);
        ASSERT_TRUE(view.has_value()) << viewName.toStdString();
        manager_.selectChannel(channelID, view->id);
        ASSERT_NE(content_->activeInterface(), nullptr);
    }

    QUuid channelNamed(const QString& name) const {
        for (const Channel& channel : manager_.channels()) {
            if (channel.name == name) {
                return channel.id;
            }
        }
        return {};
    }

    std::optional<ChannelView> viewNamed(const QUuid& channelID, const QString& name) {
        for (const ChannelView& view : manager_.sidebarViews(channelID)) {
            if (view.name == name) {
                return view;
            }
        }
        return std::nullopt;
    }

    ChannelManager manager_;
    ReaderDownloadService downloads_{
        std::make_shared<SavePanelDownloadDestination>(),
        std::make_shared<URLSessionChannelFileDownloader>(ChannelTransferConfiguration())};
    ReaderWindow window_;
    ReaderWindowAlertPresenter alerts_{&window_};
    ChannelManagementController management_{&window_};
    std::unique_ptr<ReaderApplicationDelegate> delegate_;
    ContentViewController* content_ = nullptr;
};

// One assembled window over a storage folder of its own, for the test's life.
class AssembledReaderWindowTest : public ::testing::Test,
                                  protected AssembledReaderStorage,
                                  protected AssembledReaderWindow {};

} // namespace orrisweave
