/*
 * Strips the fragment from an image address and checks the result against the Channel URL policy.
 */
#include "app/collections/normalized_image_url.h"

#include "core/model/url_error.h"
#include "core/model/url_policy.h"

namespace orrisweave {

ChannelURL normalizedImageURL(const ChannelURL& url) {
    const QString& text = url.absoluteString();
    // The generic grammar admits no "#" before the fragment's own.
    const qsizetype fragment = text.indexOf(u'#');
    // An address without "#" is copied as it is; only shortened text has to be parsed again, and
    // that can fail.
    std::optional<ChannelURL> rebuilt =
        fragment < 0 ? std::optional<ChannelURL>(url) : ChannelURL::parse(text.left(fragment));
    if (!rebuilt) {
        throw URLError(URLError::Code::badURL, url);
    }
    ChannelURLPolicy::validate(*rebuilt);
    return std::move(*rebuilt);
}

} // namespace orrisweave
