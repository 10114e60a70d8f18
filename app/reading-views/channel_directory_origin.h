#pragma once

#include "core/model/channel_url.h"

#include <QLatin1StringView>

class QSettings;

namespace orrisweave {

// Where the public Channel directory is served: the setting "directory/origin" when it holds an
// "https" address with a host, an optional port and no path, query, fragment or credentials;
// otherwise the product's own site. Deployments and tests point it elsewhere.
inline constexpr QLatin1StringView channelDirectoryOriginKey{"directory/origin"};
inline constexpr QLatin1StringView defaultChannelDirectoryOrigin{"https://orrisweave.org"};

ChannelURL channelDirectoryOrigin(const QSettings& settings);

} // namespace orrisweave
