/*
 * Decides whether the HTML resource of a Content Page may be used and builds the addresses of the
 * articles a snapshot offers. A resource passes two gates: its text is judged first, then the
 * address it resolves to is compared with the manifest's origin and put to the URL policy. Post
 * addresses are instead assembled from that origin and the ids of channel, view and post.
 * Validation lets the first error through to the caller, while collecting addresses drops whatever
 * is refused and goes on.
 */
#include "core/model/decoding/content_page_resources.h"

#include "core/model/canonical_text.h"
#include "core/model/contract_error.h"
#include "core/model/url_components.h"
#include "core/model/url_policy.h"
#include "core/model/uuid_text.h"
#include "core/reading/post_resolver.h"

#include <QList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

[[noreturn]] void refuseResource() {
    throw ChannelContractError::invalidManifest(
        u"Content Page requires a safe HTML resource href"_s);
}

bool hasSpaceOrBackslash(const QString& text) {
    const QList<uint> codePoints = text.toUcs4();
    // Whole code points are tested, so a character stored as a surrogate pair is judged once, not
    // as two halves.
    return std::any_of(codePoints.begin(), codePoints.end(), [](uint c) {
        return c == u'\\' || QChar::isSpace(c) || isWhitespaceOrNewline(c);
    });
}

bool isSafeReference(const URLComponents& parts, const QString& href) {
    if (parts.fragment() || parts.user() || parts.password()) {
        return false;
    }
    // A scheme settles the matter here: with one, only the https branch can accept, and the
    // rooted-path rule below is never tried.
    if (parts.scheme()) {
        return *parts.scheme() == u"https"_s && parts.host() && !parts.host()->isEmpty();
    }
    // A path from the root of the manifest's origin; "//…" would name another host.
    return href.startsWith(u'/') && !href.startsWith(u"//"_s) && !parts.host();
}

} // namespace

bool hasSameWrittenOrigin(const ChannelURL& a, const ChannelURL& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

void validateContentPageResource(const QString& href, const QString& type) {
    // The raw text is tested before parsing, so the verdict on spaces and backslashes does not
    // depend on how the parser treats them.
    if (type != u"text/html"_s || href.isEmpty() || hasSpaceOrBackslash(href)) {
        refuseResource();
    }
    const std::optional<URLComponents> parts = URLComponents::parse(href);
    if (!parts || !isSafeReference(*parts, href)) {
        refuseResource();
    }
}

ChannelURL resolvedURL(const ChannelArticleResource& resource, const ChannelURL& manifestURL) {
    validateContentPageResource(resource.href, resource.type);
    ChannelURLPolicy::validate(manifestURL);
    const std::optional<ChannelURL> resolved = manifestURL.resolved(resource.href);
    // An absolute https href on another host passes the text check above and is stopped only here;
    // "/about.html" takes its origin from the manifest address.
    if (!resolved || !hasSameWrittenOrigin(*resolved, manifestURL)) {
        throw ChannelContractError::unsafeURL(resource.href);
    }
    // The comparison above covers scheme, host and port alone, so the policy still has to judge
    // the rest of the resolved address.
    ChannelURLPolicy::validate(*resolved);
    return *resolved;
}

void ChannelArticleEndpoints::validateContentPages(const ChannelSnapshot& snapshot,
                                                   const ChannelURL& manifestURL) {
    for (const ChannelView& view : snapshot.views) {
        if (view.kind != ChannelViewKind::contentPage) {
            continue;
        }
        if (!view.content) {
            throw ChannelContractError::invalidManifest(u"Missing Content Page resource"_s);
        }
        // Called only for its exceptions; the address is dropped. The check above must come first
        // because the optional is dereferenced here.
        resolvedURL(*view.content, manifestURL);
    }
}

std::optional<ChannelURL> ChannelArticleEndpoints::postURL(const ChannelSnapshot& snapshot,
                                                           const ChannelView& view,
                                                           const QUuid& postID,
                                                           const ChannelURL& manifestURL) {
    if (view.kind != ChannelViewKind::publication) {
        return std::nullopt;
    }
    // Turns a refused manifest address into an empty result, so articleURLs can call this without
    // a handler of its own.
    try {
        ChannelURLPolicy::validate(manifestURL);
    } catch (const ChannelContractError&) {
        return std::nullopt;
    }
    // The policy has ruled out user, password and fragment, so the origin is scheme, host and
    // port as written; the query goes with the old path.
    const URLComponents& origin = manifestURL.components();
    QString text = *origin.scheme() + u"://"_s + origin.host().value_or(QString());
    // The port is added only when the manifest address writes one: 8443 becomes ":8443", and an
    // absent port stays absent, which keeps the origin as hasSameWrittenOrigin compares it.
    if (origin.port()) {
        text += u':' + QString::number(*origin.port());
    }
    text += u"/channels/"_s + lowerCaseUUIDText(snapshot.channel.id) + u"/publications/"_s +
            lowerCaseUUIDText(view.id) + u"/posts/"_s + lowerCaseUUIDText(postID);
    return ChannelURL::parse(text);
}

QSet<ChannelURL> ChannelArticleEndpoints::articleURLs(const ChannelSnapshot& snapshot,
                                                      const ChannelURL& manifestURL) {
    QSet<ChannelURL> addresses;
    for (const ChannelView& view : snapshot.views) {
        if (view.kind == ChannelViewKind::publication) {
            std::vector<ChannelPost> posts;
            // The list is assigned only when the whole view resolves, so a failure never leaves
            // some of its posts behind. The handler covers this view alone; later views are still
            // visited.
            try {
                posts = ChannelPostResolver::validatePublicationContract(snapshot, view);
            } catch (const ChannelContractError&) {
                continue; // a view whose posts do not resolve offers no articles
            }
            for (const ChannelPost& post : posts) {
                if (std::optional<ChannelURL> url = postURL(snapshot, view, post.id, manifestURL)) {
                    addresses.insert(std::move(*url));
                }
            }
        } else if (view.kind == ChannelViewKind::contentPage && view.content) {
            // The same call that makes validateContentPages throw is caught here page by page, so
            // one refused resource does not cost the others their place in the set.
            try {
                addresses.insert(resolvedURL(*view.content, manifestURL));
            } catch (const ChannelContractError&) {
                // an unresolvable page is simply not an article address
            }
        }
    }
    return addresses;
}

} // namespace orrisweave
