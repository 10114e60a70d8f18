#pragma once

#include "core/reading/placement_presentation.h"

#include <QString>
#include <optional>
#include <vector>

namespace orrisweave {

// The texts and heights of placement rows. Heights are computed from reader line heights and one
// text measurement, never from a laid-out cell, so a table can size rows it has not built.

// The Browse summary line: none without a subtitle or for a blank one; otherwise the subtitle
// with every newline character (U+000A to U+000D, U+0085, U+2028, U+2029) turned into one space.
// Nothing is trimmed: "\r\n" becomes two spaces.
std::optional<QString> normalizedSummary(const ChannelPlacementPresentation& placement);

// The width the Browse summary wraps at: the row width less the row's insets (80, or 100 beside
// a collection's chevron), at least 1.
int summaryTextWidth(const ChannelPlacementPresentation& placement, int rowWidth);

// The Browse meta line: a record's object type name; otherwise the host of the link; none
// without either.
std::optional<QString> browseMetaText(const ChannelPlacementPresentation& placement);
// The Bookmarks meta text, always present: the host of the link; otherwise "Collection" for
// anything that is not a record; otherwise the object type name.
QString bookmarkMetaText(const ChannelPlacementPresentation& placement);

// The accessible name of a Bookmarks row's link button: "Open " + the title + " in Browser".
QString openRowLinkLabel(const ChannelPlacementPresentation& placement);
// The line a row shows in place of a stored link-open error message.
const QString& linkErrorLineText();
// The lines a Bookmarks row shows under its title: the meta text, then the subtitle, each on one
// line (line breaks turned into spaces) and each left out when empty.
std::vector<QString> bookmarkSecondaryLines(const ChannelPlacementPresentation& placement);
// What a row shows under its title, in the order drawn (Browse: the meta line and the summary;
// Bookmarks: bookmarkSecondaryLines; then the link error line), as one text whose parts are
// joined with ", ". A screen reader reads it after the row's title.
QString browseRowDetails(const ChannelPlacementPresentation& placement, bool hasLinkError);
QString bookmarkRowDetails(const ChannelPlacementPresentation& placement, bool hasLinkError);

// The height of a Browse row `rowWidth` wide, with L(n) the reader line height of base n:
// L(16) for the title, L(13) + 2 for a meta line, the summary's wrapped height (at most two
// lines of L(13)) + 2, L(12) + 2 for a link error, 24 of padding; at least 76.
int browseRowHeight(const ChannelPlacementPresentation& placement, bool hasLinkError, int rowWidth);
// The height of a Bookmarks row: (L(12) + 2) for the meta line, a non-blank subtitle and a link
// error each, L(13) for the title, 24 of padding; at least 76 with a subtitle, else 64.
int bookmarkRowHeight(const ChannelPlacementPresentation& placement, bool hasLinkError);

// The height of the lines (two at most) a summary takes when wrapped at `width` in the Browse
// summary font, as measured by the text layout the summary label draws with.
int measuredSummaryHeight(const QString& summary, int width);

} // namespace orrisweave
