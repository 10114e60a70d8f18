#pragma once

#include "core/model/channel_view_kind.h"
#include "core/model/download_fields.h"
#include "core/model/event_fields.h"
#include "core/model/map_configuration.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace orrisweave {

// The binding of a Search view: the path of the Channel's search endpoint on its own origin.
struct ChannelSearchConfiguration {
    QString endpoint;

    friend bool operator==(const ChannelSearchConfiguration& a,
                           const ChannelSearchConfiguration& b);
};

// The binding of a Content Page view: its HTML page, an absolute "https" address or a path from
// the root of the manifest's origin, and the page's media type.
struct ChannelArticleResource {
    QString href;
    QString type;

    friend bool operator==(const ChannelArticleResource& a, const ChannelArticleResource& b);
};

// One interface of a Channel. The decoder fills only the binding of the view's own kind; the value
// itself does not tie bindings to kinds.
struct ChannelView {
    QUuid id;
    QString name;
    ChannelViewKind kind = ChannelViewKind::unsupported;
    std::optional<QUuid> startCollectionID;
    std::optional<ChannelDownloadFields> downloadFields;
    std::optional<ChannelEventFields> eventFields;
    std::optional<ChannelSearchConfiguration> search;
    std::optional<ChannelArticleResource> content;
    std::optional<ChannelMapConfiguration> map;

    // Every member equal; an absent binding equals only an absent one.
    friend bool operator==(const ChannelView& a, const ChannelView& b);
};

} // namespace orrisweave
