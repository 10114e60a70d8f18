#pragma once

#include "core/model/channel_url.h"

#include <QLatin1StringView>
#include <QProcessEnvironment>

class QSettings;

namespace orrisweave {

// Where the public Channel directory is served: the environment variable
// ORRISWEAVE_DIRECTORY_ORIGIN (through which end-to-end tests point the reader at their own
// server), else the setting "directory/origin" (a deployment's), else the product's own site. A
// value counts only when it is an "https" address with a host, an optional port and no path,
// query, fragment or credentials; any other is passed over.
inline constexpr QLatin1StringView channelDirectoryOriginVariable{"ORRISWEAVE_DIRECTORY_ORIGIN"};
inline constexpr QLatin1StringView channelDirectoryOriginKey{"directory/origin"};
inline constexpr QLatin1StringView defaultChannelDirectoryOrigin{"https://orrisweave.org"};

ChannelURL channelDirectoryOrigin(
    const QSettings& settings,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

} // namespace orrisweave
