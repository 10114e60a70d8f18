#include "app/reading-views/channel_directory_origin.h"

#include "core/model/url_policy.h"

#include <QSettings>
#include <exception>

namespace orrisweave {

namespace {

// An origin as the directory client builds its addresses on: nothing after the port but an
// optional "/".
bool isUsableOrigin(const ChannelURL& url) {
    try {
        ChannelURLPolicy::validate(url);
    } catch (const std::exception&) {
        return false;
    }
    const QString path = url.path();
    return (path.isEmpty() || path == u"/") && !url.query();
}

} // namespace

ChannelURL channelDirectoryOrigin(const QSettings& settings) {
    const QVariant value = settings.value(channelDirectoryOriginKey);
    if (value.typeId() == QMetaType::QString) {
        const std::optional<ChannelURL> configured = ChannelURL::parse(value.toString());
        if (configured && isUsableOrigin(*configured)) {
            return *configured;
        }
    }
    return *ChannelURL::parse(QString(defaultChannelDirectoryOrigin));
}

} // namespace orrisweave
