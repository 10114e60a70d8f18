#pragma once

// The content area's side of the interface registrations, for the tests of the interface folders:
// a registry that keeps what is registered, and a Channel manager over the HTTPS test server with a
// Channel installed that has one view of every kind, whose presentations are built as the content
// area builds them.

#include "app/shell/content_interface.h"
#include "app/shell/reader_toolbar_sources.h"
#include "tests/app/management/channel_manager_test_support.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace orrisweave::test_support {

class RecordingInterfaceRegistry final : public ContentInterfaceRegistry {
public:
    void registerInterface(ContentInterfaceRegistration registration) override {
        registrations.push_back(std::move(registration));
    }

    // The registration for `kind`; fails the test when there is not exactly one.
    const ContentInterfaceRegistration* registration(const ContentInterfaceKind& kind) const {
        const ContentInterfaceRegistration* found = nullptr;
        int count = 0;
        for (const ContentInterfaceRegistration& registration : registrations) {
            if (registration.kind == kind) {
                found = &registration;
                ++count;
            }
        }
        EXPECT_EQ(count, 1) << "registrations of one kind";
        return count == 1 ? found : nullptr;
    }

    // Makes the interface for `kind` as the content area does on first need, configured with
    // `services`; null (and a failure) without a registration.
    std::unique_ptr<ContentInterface> make(const ContentInterfaceKind& kind,
                                           const ContentServices& services) const {
        const ContentInterfaceRegistration* found = registration(kind);
        if (found == nullptr) {
            return nullptr;
        }
        std::unique_ptr<ContentInterface> made = found->make();
        made->configure(services);
        return made;
    }

    std::vector<ContentInterfaceRegistration> registrations;
};

// The content area as the toolbar sees it, holding the one interface a test made.
class SingleInterfaceContent final : public ReaderToolbarContent {
public:
    ContentInterface* madeInterface(const ContentInterfaceKind& kind) const override {
        return kind == madeKind ? made : nullptr;
    }
    // Tells the toolbar that `interface` is now the content area's interface for `kind`.
    void make(const ContentInterfaceKind& kind, ContentInterface* interface) {
        madeKind = kind;
        made = interface;
        Q_EMIT interfacesChanged();
    }

    ContentInterfaceKind madeKind = ContentPage::welcome;
    ContentInterface* made = nullptr;
};

// The fixture Channel with one view of every kind.
namespace everything {
inline const QUuid channel{QStringLiteral("c0000000-0000-4000-8000-000000000009")};
inline const QUuid browse{QStringLiteral("d0000000-0000-4000-8000-000000000041")};
inline const QUuid bookmarks{QStringLiteral("d0000000-0000-4000-8000-000000000042")};
inline const QUuid downloads{QStringLiteral("d0000000-0000-4000-8000-000000000043")};
inline const QUuid events{QStringLiteral("d0000000-0000-4000-8000-000000000044")};
inline const QUuid publication{QStringLiteral("d0000000-0000-4000-8000-000000000045")};
inline const QUuid map{QStringLiteral("d0000000-0000-4000-8000-000000000046")};
inline const QUuid contentPage{QStringLiteral("d0000000-0000-4000-8000-000000000048")};
// In the Browse view's start collection: a record, a collection and an external link.
inline const QUuid shelfRecord{QStringLiteral("90000000-0000-4000-8000-000000000041")};
inline const QUuid shelfCollection{QStringLiteral("90000000-0000-4000-8000-000000000042")};
// The Downloads view's files and the Events view's events.
inline const QUuid firstFile{QStringLiteral("90000000-0000-4000-8000-000000000045")};
inline const QUuid secondFile{QStringLiteral("90000000-0000-4000-8000-000000000046")};
inline const QUuid firstEvent{QStringLiteral("90000000-0000-4000-8000-000000000047")};
inline const QUuid secondEvent{QStringLiteral("90000000-0000-4000-8000-000000000048")};
} // namespace everything

// A manager over its own storage folder with the fixture Channel installed from the HTTPS test
// server. Its Content Page lives next to the manifest ("/about.html").
class EverythingChannelTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        const std::optional<QByteArray> fixture = readTestFile(test_support::sourceTreePath(
            QStringLiteral("tests/fixtures/manifests/valid/v9-everything.json")));
        ASSERT_TRUE(fixture);
        QByteArray manifest = *fixture;
        manifest.replace("https://example.com/about.html", "/about.html");
        TestHTTPResponse response = TestHTTPResponse::withBody(200, manifest);
        response.withHeader("Content-Type", managerContentType.toUtf8());
        server.route("/everything.json", response);
        ASSERT_EQ(install("/everything.json").channelID, everything::channel);
    }

    // Selects the view (none: the Channel itself) and answers what the content area hands the
    // interface for it.
    ContentPresentation select(const std::optional<QUuid>& viewID) {
        manager->selectChannel(everything::channel, viewID);
        return shownPresentation();
    }

    // The content area's presentation of the manager's current selection.
    ContentPresentation shownPresentation() const {
        ContentPresentation shown;
        if (ChannelSnapshotPtr home = manager->channelHomeSnapshot()) {
            shown.snapshot = std::move(home);
            return shown;
        }
        const std::optional<ChannelReadingContext> context = manager->readingContext();
        if (!context) {
            return shown;
        }
        shown.snapshot = context->snapshot;
        shown.context = context;
        if (const ChannelView* view = context->snapshot->viewWithID(context->location.viewID)) {
            shown.view = *view;
        }
        if (manager->navigation() != nullptr) {
            try {
                shown.presentation = manager->navigation()->readingPresentation();
            } catch (...) {
                shown.presentation.reset();
            }
        }
        shown.manifestURL = manager->library()->displayedManifestURL(everything::channel);
        return shown;
    }

    // The ids of the listed Channels, as the content area prunes with them.
    QSet<QUuid> listedChannelIDs() const {
        QSet<QUuid> listed;
        for (const Channel& channel : manager->channels()) {
            listed.insert(channel.id);
        }
        return listed;
    }
};

} // namespace orrisweave::test_support
