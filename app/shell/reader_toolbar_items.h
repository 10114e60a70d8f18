#pragma once

#include "app/management/channel_manager_values.h"
#include "core/model/channel_snapshot.h"
#include "core/model/channel_view_kind.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace orrisweave {

// The identifiers of the reader toolbar's items. The toolbar's own action names carry them, so
// tests and scripts find the items by them.
namespace toolbar_item {
inline const QString toggleSidebar = QStringLiteral("reader-toggle-sidebar");
inline const QString flexibleSpace = QStringLiteral("reader-flexible-space");
inline const QString addChannel = QStringLiteral("reader-add-channel");
inline const QString sidebarSeparator = QStringLiteral("reader-sidebar-separator");
inline const QString back = QStringLiteral("reader-back");
inline const QString forward = QStringLiteral("reader-forward");
inline const QString search = QStringLiteral("reader-search");
inline const QString downloads = QStringLiteral("reader-downloads");
inline const QString decreaseText = QStringLiteral("reader-publication-decrease-text");
inline const QString increaseText = QStringLiteral("reader-publication-increase-text");
inline const QString mapShowAll = QStringLiteral("map-show-all");
inline const QString mapResetView = QStringLiteral("map-reset-view");
inline const QString mapPins = QStringLiteral("map-pins");
inline const QString directoryPrevious = QStringLiteral("directory-previous");
inline const QString directoryNext = QStringLiteral("directory-next");
inline const QString directoryAdd = QStringLiteral("directory-add");
} // namespace toolbar_item

// Where the reader is, as far as the toolbar's item list goes: the welcome page, the directory,
// or a Channel with the kind of its shown view (none while its Home page shows).
struct ReaderToolbarPlace {
    std::optional<ChannelSidebarSelection::Kind> selection;
    std::optional<ChannelViewKind> viewKind;
};

// The items the toolbar shows at `place`, in order.
QStringList toolbarItemIdentifiers(const ReaderToolbarPlace& place);
// Every identifier the toolbar may hold (the text-size pair appears twice, for the two kinds
// that use it).
const QStringList& allowedToolbarItemIdentifiers();

// The window's title and subtitle.
struct ReaderWindowTitles {
    QString title;
    QString subtitle;

    friend bool operator==(const ReaderWindowTitles&, const ReaderWindowTitles&) = default;
};

// The titles for the sidebar selection, the reading context and the Channel Home snapshot (set
// only while a Channel itself is selected).
ReaderWindowTitles readerWindowTitles(const std::optional<ChannelSidebarSelection>& selection,
                                      const std::optional<ChannelReadingContext>& context,
                                      const ChannelSnapshotPtr& homeSnapshot);

// Whether a collection summary is one of the generated "Content for the Browse interface."
// placeholders, which are never shown. The whole text must match.
bool isPlaceholderSummary(const QString& summary);

// The text split at every run of white space, empty pieces dropped, joined with single spaces.
QString collapsedWhiteSpace(const QString& text);

// The title as the window's title bar and the desktop's window lists show it: one line, every
// line break and other control character a space, and at most 256 characters, the last an
// ellipsis when the title is longer (never half a surrogate pair).
inline constexpr qsizetype longestWindowTitle = 256;
QString windowTitleLine(const QString& title);

// The kind of the view the reading context names; none without a context or for a missing view.
std::optional<ChannelViewKind> readingViewKind(const std::optional<ChannelReadingContext>& context);

} // namespace orrisweave
