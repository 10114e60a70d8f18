#pragma once

#include "core/model/channel_url.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace orrisweave {

// How an article's HTML becomes the page the reader loads. The bytes stay as the publisher wrote
// them apart from what is inserted here; nothing here runs a script or reads one.

// The reader's own style sheet, inserted into every article that has a head.
QByteArrayView articleStyleBlock();

// `html` with articleStyleBlock() inserted right before its first "</head>" (any letter case);
// unchanged when it has none.
QByteArray insertingArticleStyle(QByteArray html);

// `html` with a prefix that makes it a page of the reader: the character set (UTF-8), a content
// policy that forbids scripts, plugins, frames, forms and every non-https sub-resource, and, for
// an article, a <base href> of the article's address so that its relative links and images
// resolve as on the publisher's site (the page itself is served under the reader's own scheme).
// The prefix goes after a leading byte order mark, comments and doctype, so that the page keeps
// its rendering mode; the policy's "base-uri 'none'" then makes the reader's base the only one.
QByteArray addingPagePrefix(const QByteArray& html, const std::optional<ChannelURL>& baseURL);

// `text` with the characters that end or open an HTML attribute value or tag written as
// character references.
QByteArray escapedHTMLAttribute(const QString& text);

// The script that scrolls the page to `offset` CSS pixels: "window.scrollTo(0,<offset>)" with
// the offset in its shortest round-trip decimal form, never in the user's locale. Empty for a
// number that is not finite.
QString scrollScript(double offset);

} // namespace orrisweave
