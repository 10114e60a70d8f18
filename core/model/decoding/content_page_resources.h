#pragma once

#include "core/model/channel_snapshot.h"
#include "core/model/channel_url.h"
#include "core/model/channel_view.h"

#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace orrisweave {

// The rule that makes a Content Page's HTML resource safe to load. `type` must be exactly
// "text/html"; `href` must be non-empty, free of white space, line breaks and backslashes, and
// either an absolute "https" address (scheme in lower case, with a host) or a path from the root
// ("/…", never "//…"); never a fragment, user or password. A query is allowed.
// Throws ChannelContractError::invalidManifest("Content Page requires a safe HTML resource href").
void validateContentPageResource(const QString& href, const QString& type);

// The resource's absolute address on the manifest's own origin: `href` resolved against
// `manifestURL`, which must pass the URL policy. The result must have the manifest address's
// scheme and host (as written) and its port (an explicit 443 differs from none), else
// ChannelContractError::unsafeURL carrying `href`; it must pass the URL policy itself as well.
ChannelURL resolvedURL(const ChannelArticleResource& resource, const ChannelURL& manifestURL);

// Whether the two addresses have the same scheme, host and port as written: the origin that
// resolvedURL keeps resources on. Two manifest addresses of one origin resolve every resource of
// a manifest alike.
bool hasSameWrittenOrigin(const ChannelURL& a, const ChannelURL& b);

// The addresses of the article pages a snapshot offers: its posts and its Content Pages.
// `manifestURL` is the address the manifest came from after redirects. Pure; any thread.
class ChannelArticleEndpoints final {
public:
    ChannelArticleEndpoints() = delete;

    // Every Content Page view, in order, must carry a resource (else invalidManifest("Missing
    // Content Page resource")) that resolves on the manifest's origin (else that resolution's
    // error). Views of other kinds are not looked at.
    static void validateContentPages(const ChannelSnapshot& snapshot,
                                     const ChannelURL& manifestURL);

    // "/channels/<channel id>/publications/<view id>/posts/<post id>" (ids in lower case) on the
    // manifest address's scheme, host and port, without query or fragment. Nothing for a view that
    // is not a Publication view or a manifest address the URL policy refuses.
    static std::optional<ChannelURL> postURL(const ChannelSnapshot& snapshot,
                                             const ChannelView& view, const QUuid& postID,
                                             const ChannelURL& manifestURL);

    // The address of every post of every Publication view (a view whose posts do not resolve adds
    // none) and every Content Page resource that resolves. Never fails.
    static QSet<ChannelURL> articleURLs(const ChannelSnapshot& snapshot,
                                        const ChannelURL& manifestURL);
};

} // namespace orrisweave
