/*
 * Works out the texts and heights of placement rows without building any row widget. The meta,
 * summary and secondary line functions decide what a row says, and the details functions join
 * those texts for accessibility. The height functions add up line heights for the same texts and
 * raise short rows to a minimum. Font sizes, spacing and insets are repeated from the cell views,
 * so a change on one side must be made on the other.
 */
#include "app/collections/placement_row_metrics.h"

#include "app/collections/reader_row_label.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_text_size.h"
#include "core/model/canonical_text.h"

#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr int browseMinimumHeight = 76;
constexpr int bookmarkMinimumHeight = 64;
constexpr int bookmarkMinimumHeightWithSubtitle = 76;
// The cell centres its lines, so a row above the minimum height has about 12 pixels above them and
// 12 below.
constexpr int verticalPadding = 24;
constexpr int lineSpacing = 2;
constexpr int browseSummaryLines = 2;

// Covers line feed, vertical tab, form feed and carriage return (0x0A to 0x0D), next line (0x85)
// and the Unicode line and paragraph separators.
bool isNewline(QChar character) {
    const char16_t code = character.unicode();
    return (code >= 0x0A && code <= 0x0D) || code == 0x85 || code == 0x2028 || code == 0x2029;
}

bool hasVisibleSubtitle(const ChannelPlacementPresentation& placement) {
    const std::optional<QString> subtitle = placement.subtitle();
    return subtitle && !isBlank(*subtitle);
}

// The lines under a row's title, with the link error line last, as one accessible text.
QString rowDetails(std::vector<QString> lines, bool hasLinkError) {
    if (hasLinkError) {
        lines.push_back(linkErrorLineText());
    }
    return accessibleText(QStringList(lines.begin(), lines.end()).join(u", "_s));
}

} // namespace

// A missing or blank subtitle gives no summary, and so no line in the row. Each newline character
// becomes one space, so a carriage return with a line feed leaves two.
std::optional<QString> normalizedSummary(const ChannelPlacementPresentation& placement) {
    std::optional<QString> subtitle = placement.subtitle();
    if (!subtitle || isBlank(*subtitle)) {
        return std::nullopt;
    }
    for (QChar& character : *subtitle) {
        if (isNewline(character)) {
            character = u' ';
        }
    }
    return subtitle;
}

// The insets are the Browse cell's: 12 + 40 + 10 before the text, then 38 after it with a chevron
// (100) or 18 without (80).
int summaryTextWidth(const ChannelPlacementPresentation& placement, int rowWidth) {
    const int insets = placement.collection() != nullptr ? 100 : 80;
    return std::max(1, rowWidth - insets);
}

std::optional<QString> browseMetaText(const ChannelPlacementPresentation& placement) {
    if (placement.record()) {
        return placement.record()->objectType().name;
    }
    return placement.primaryActionHost();
}

// The host comes first here, whereas Browse prefers the record's type. "Collection" is the answer
// for any placement with neither host nor record.
QString bookmarkMetaText(const ChannelPlacementPresentation& placement) {
    if (std::optional<QString> host = placement.primaryActionHost()) {
        return *host;
    }
    if (!placement.record()) {
        return u"Collection"_s;
    }
    return placement.record()->objectType().name;
}

QString openRowLinkLabel(const ChannelPlacementPresentation& placement) {
    return u"Open "_s + accessibleText(placement.title()) + u" in Browser"_s;
}

// Built once on first use, so the returned reference stays valid between calls.
const QString& linkErrorLineText() {
    static const QString text = u"Could not open link. Try again."_s;
    return text;
}

std::vector<QString> bookmarkSecondaryLines(const ChannelPlacementPresentation& placement) {
    std::vector<QString> lines;
    for (const std::optional<QString>& line :
         {std::optional<QString>(bookmarkMetaText(placement)), placement.subtitle()}) {
        if (line && !line->isEmpty()) {
            // The loop's items are const, so the replacement is made on a copy.
            lines.push_back(QString(*line).replace(u'\n', u' '));
        }
    }
    return lines;
}

QString browseRowDetails(const ChannelPlacementPresentation& placement, bool hasLinkError) {
    std::vector<QString> lines;
    for (const std::optional<QString>& line :
         {browseMetaText(placement), normalizedSummary(placement)}) {
        if (line) {
            lines.push_back(*line);
        }
    }
    return rowDetails(std::move(lines), hasLinkError);
}

QString bookmarkRowDetails(const ChannelPlacementPresentation& placement, bool hasLinkError) {
    return rowDetails(bookmarkSecondaryLines(placement), hasLinkError);
}

// Size 13 and the line limit have to match the summary label in BrowseCellView.
int measuredSummaryHeight(const QString& summary, int width) {
    return ReaderRowLabel::wrappedHeight(summary, readerFont(13), width, browseSummaryLines);
}

// With line heights of 20 (size 16) and 16 (size 13), a title, a meta line and a two-line summary
// make 20 + 18 + 34 = 72, and padding brings that to 96. A title alone makes 44 and is raised to
// 76.
int browseRowHeight(const ChannelPlacementPresentation& placement, bool hasLinkError,
                    int rowWidth) {
    const int summaryLine = readerLineHeight(13);
    int height = readerLineHeight(16);
    if (browseMetaText(placement)) {
        height += summaryLine + lineSpacing;
    }
    if (const std::optional<QString> summary = normalizedSummary(placement)) {
        const int measured = measuredSummaryHeight(*summary, summaryTextWidth(placement, rowWidth));
        height += std::min(browseSummaryLines * summaryLine, measured) + lineSpacing;
    }
    if (hasLinkError) {
        height += readerLineHeight(12) + lineSpacing;
    }
    return std::max(browseMinimumHeight, height + verticalPadding);
}

int bookmarkRowHeight(const ChannelPlacementPresentation& placement, bool hasLinkError) {
    const bool subtitleCounts = hasVisibleSubtitle(placement);
    // Counts the lines under the title: the meta line for every row, then a subtitle that is not
    // blank and an error. With line heights of 15 (size 12) and 16 (size 13), a row with a
    // subtitle makes 17 × 2 + 16 + 24 = 74, raised to 76. No row width is needed, as no line here
    // wraps.
    const int lines = 1 + (subtitleCounts ? 1 : 0) + (hasLinkError ? 1 : 0);
    const int height =
        (readerLineHeight(12) + lineSpacing) * lines + readerLineHeight(13) + verticalPadding;
    const int floor = subtitleCounts ? bookmarkMinimumHeightWithSubtitle : bookmarkMinimumHeight;
    return std::max(height, floor);
}

} // namespace orrisweave
