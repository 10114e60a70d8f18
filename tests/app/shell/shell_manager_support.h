#pragma once

#include "app/management/channel_manager.h"
#include "tests/app/management/channel_manager_test_support.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <vector>

namespace orrisweave::test_support {

// Views of the window tests' Channels.
inline const QUuid fourthView{QStringLiteral("b4000000-0000-4000-8000-000000000004")};

// A manager over a real library in a storage folder of its own and the HTTPS test server, with
// Channels installed through it as the reader installs them.
class ShellManagerTest : public ManagerTest {
protected:
    using View = ManagerManifest::View;

    static View view(const QUuid& id, const QString& kind = QStringLiteral("browse"),
                     const QString& name = {}) {
        View made{id, kind, {}, name};
        if (kind == QStringLiteral("contentPage")) {
            made.path = QStringLiteral("/pages/about.html");
        }
        return made;
    }

    // Serves the Channel at `path` and installs it; returns its manifest.
    ManagerManifest installChannel(const QByteArray& path, const QUuid& channelID,
                                   const QString& name, const std::vector<View>& views) {
        ManagerManifest manifest{channelID, QUuid::createUuid(), name, views};
        serve(path, manifest);
        install(path);
        return manifest;
    }

    // The names of the manager's Channels, in sidebar order.
    QStringList channelNames() const {
        QStringList names;
        for (const Channel& channel : manager->channels()) {
            names.append(channel.name);
        }
        return names;
    }

    const InstalledChannel* installed(const QUuid& channelID) const {
        for (const InstalledChannel& channel : manager->library()->channels()) {
            if (channel.id == channelID) {
                return &channel;
            }
        }
        return nullptr;
    }
};

} // namespace orrisweave::test_support
