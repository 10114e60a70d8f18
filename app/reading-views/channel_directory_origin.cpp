/*
 * Picks the directory's origin by trying the environment, then the settings, then the built-in
 * default. The first two must parse and pass the same check, and a value that fails falls through
 * to the next source without an error.
 */
#include "app/reading-views/channel_directory_origin.h"

#include "core/model/url_policy.h"

#include <QSettings>
#include <exception>

namespace orrisweave {

namespace {

// An origin as the directory client builds its addresses on: nothing after the port but an
// optional "/".
bool isUsableOrigin(const ChannelURL& url) {
    // The policy reports a refusal by throwing; here that becomes a plain false, so a bad value is
    // skipped.
    try {
        ChannelURLPolicy::validate(url);
    } catch (const std::exception&) {
        return false;
    }
    const QString path = url.path();
    // A path of "/" passes, while "/en" or a query does not.
    return (path.isEmpty() || path == u"/") && !url.query();
}

std::optional<ChannelURL> usableOrigin(const QString& text) {
    std::optional<ChannelURL> origin = ChannelURL::parse(text);
    if (origin && isUsableOrigin(*origin)) {
        return origin;
    }
    return std::nullopt;
}

} // namespace

ChannelURL channelDirectoryOrigin(const QSettings& settings,
                                  const QProcessEnvironment& environment) {
    const QString variable(channelDirectoryOriginVariable);
    if (environment.contains(variable)) {
        if (std::optional<ChannelURL> origin = usableOrigin(environment.value(variable))) {
            return *origin;
        }
    }
    const QVariant value = settings.value(channelDirectoryOriginKey);
    // A setting stored as another type, such as a list, is not converted but skipped.
    if (value.typeId() == QMetaType::QString) {
        if (std::optional<ChannelURL> origin = usableOrigin(value.toString())) {
            return *origin;
        }
    }
    // The default is dereferenced without a check, so a changed constant must still parse.
    return *ChannelURL::parse(QString(defaultChannelDirectoryOrigin));
}

} // namespace orrisweave
