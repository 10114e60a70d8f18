/*
 * Decides which items the reader toolbar shows and what the window is titled, working only from
 * the values passed in and touching no widget. A Channel's item list is a base list plus a row
 * from a per-kind table, and the list of allowed identifiers is built from the same tables, so a
 * new row reaches both. Title and subtitle each come from a chain of fallbacks in which the first
 * match wins. Nothing is kept between calls except constant tables and a compiled pattern, built
 * on first use.
 */
#include "app/shell/reader_toolbar_items.h"

#include "app/shell/plain_text.h"

#include <QRegularExpression>
#include <array>
#include <utility>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

const QStringList& baseItems() {
    static const QStringList items{toolbar_item::toggleSidebar,    toolbar_item::addChannel,
                                   toolbar_item::sidebarSeparator, toolbar_item::back,
                                   toolbar_item::forward,          toolbar_item::flexibleSpace};
    return items;
}

const QStringList& directoryItems() {
    static const QStringList items{toolbar_item::directoryPrevious, toolbar_item::directoryNext,
                                   toolbar_item::flexibleSpace, toolbar_item::directoryAdd};
    return items;
}

// The items each view kind adds after the base items, in table order; kinds without a row add
// nothing.
const std::array<std::pair<ChannelViewKind, QStringList>, 5>& kindItems() {
    static const std::array<std::pair<ChannelViewKind, QStringList>, 5> table{{
        {ChannelViewKind::downloads, {toolbar_item::downloads}},
        {ChannelViewKind::map,
         {toolbar_item::mapShowAll, toolbar_item::mapResetView, toolbar_item::mapPins}},
        {ChannelViewKind::search, {toolbar_item::search}},
        {ChannelViewKind::publication, {toolbar_item::decreaseText, toolbar_item::increaseText}},
        {ChannelViewKind::contentPage, {toolbar_item::decreaseText, toolbar_item::increaseText}},
    }};
    return table;
}

// An absent kind and a kind without a row, such as bookmarks, both give an empty list, which
// leaves the toolbar with the base items alone.
QStringList itemsOfKind(const std::optional<ChannelViewKind>& kind) {
    if (!kind) {
        return {};
    }
    for (const auto& [rowKind, items] : kindItems()) {
        if (rowKind == *kind) {
            return items;
        }
    }
    return {};
}

// The last ID in the path is the innermost open collection. The empty check must come first, since
// back() on an empty vector is undefined. The result points into the snapshot, so it is usable
// only while that snapshot lives.
const ChannelCollection* shownCollection(const ChannelReadingContext& context) {
    const std::vector<QUuid>& path = context.location.collectionPath;
    if (path.empty() || !context.snapshot) {
        return nullptr;
    }
    return context.snapshot->collectionWithID(path.back());
}

QString titleOf(const std::optional<ChannelSidebarSelection>& selection,
                const std::optional<ChannelReadingContext>& context,
                const ChannelSnapshotPtr& homeSnapshot) {
    // Welcome and directory are settled before the context is looked at, so a reading context
    // passed along with them cannot change the title.
    if (selection && selection->kind() == ChannelSidebarSelection::Kind::welcome) {
        return u"Welcome"_s;
    }
    if (selection && selection->kind() == ChannelSidebarSelection::Kind::directory) {
        return u"Browse Channels"_s;
    }
    if (context && context->snapshot) {
        const ChannelView* view = context->snapshot->viewWithID(context->location.viewID);
        const QString viewName = view ? view->name : QString();
        // In a bookmarks view a path of one collection keeps the view's name; from two collections
        // on, the innermost collection's name is used.
        if (view && view->kind == ChannelViewKind::bookmarks &&
            context->location.collectionPath.size() == 1) {
            return viewName;
        }
        if (const ChannelCollection* collection = shownCollection(*context)) {
            return collection->name;
        }
        if (view) {
            return viewName;
        }
    }
    if (homeSnapshot) {
        return homeSnapshot->channel.name;
    }
    return u"Orrisweave"_s;
}

QString subtitleOf(const std::optional<ChannelReadingContext>& context,
                   const ChannelSnapshotPtr& homeSnapshot) {
    if (context) {
        if (const ChannelCollection* collection = shownCollection(*context);
            collection && collection->summary) {
            // A placeholder ends the search with an empty subtitle. It does not fall through to
            // the Channel's summary, as a collection with no summary at all does.
            return isPlaceholderSummary(*collection->summary) ? QString() : *collection->summary;
        }
    }
    if (homeSnapshot && homeSnapshot->channel.summary) {
        return *homeSnapshot->channel.summary;
    }
    return {};
}

} // namespace

QStringList toolbarItemIdentifiers(const ReaderToolbarPlace& place) {
    using Kind = ChannelSidebarSelection::Kind;
    if (place.selection == Kind::welcome) {
        return {toolbar_item::toggleSidebar, toolbar_item::addChannel,
                toolbar_item::sidebarSeparator, toolbar_item::flexibleSpace};
    }
    if (place.selection == Kind::directory) {
        return QStringList{toolbar_item::toggleSidebar, toolbar_item::addChannel,
                           toolbar_item::sidebarSeparator} +
               directoryItems();
    }
    // Reached for a Channel and also for no selection. A map view, for example, gives the six base
    // items followed by its three, nine in all.
    return baseItems() + itemsOfKind(place.viewKind);
}

const QStringList& allowedToolbarItemIdentifiers() {
    static const QStringList allowed = [] {
        QStringList list = baseItems();
        for (const auto& row : kindItems()) {
            list += row.second;
        }
        for (const QString& item : directoryItems()) {
            // The base items already hold the flexible space, so the directory's one is skipped to
            // avoid listing it twice.
            if (item != toolbar_item::flexibleSpace) {
                list.append(item);
            }
        }
        return list;
    }();
    return allowed;
}

ReaderWindowTitles readerWindowTitles(const std::optional<ChannelSidebarSelection>& selection,
                                      const std::optional<ChannelReadingContext>& context,
                                      const ChannelSnapshotPtr& homeSnapshot) {
    return {titleOf(selection, context, homeSnapshot),
            collapsedWhiteSpace(subtitleOf(context, homeSnapshot))};
}

bool isPlaceholderSummary(const QString& summary) {
    // The number is optional and the match is case-sensitive: "Content for the Map 2 interface."
    // matches, while the same sentence with a further word after it does not.
    static const QRegularExpression placeholder(QRegularExpression::anchoredPattern(
        u"Content for the (?:Browse|Bookmarks|Downloads|Events|Search|Publication|Map)"
        u"(?: [0-9]+)? interface\\."_s));
    return placeholder.match(summary).hasMatch();
}

QString collapsedWhiteSpace(const QString& text) {
    // simplified() splits at every character QChar::isSpace counts, which includes line and
    // paragraph separators and no-break spaces.
    return text.simplified();
}

QString windowTitleLine(const QString& title) {
    // The first 255 characters and an ellipsis make 256.
    QString line =
        title.size() <= longestWindowTitle ? title : textStart(title, longestWindowTitle - 1);
    // Each character is replaced one for one, so the length limit reached above still holds.
    // Halves of surrogate pairs fall in another category and pass unchanged.
    for (QChar& character : line) {
        const QChar::Category category = character.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph) {
            character = u' ';
        }
    }
    return line;
}

std::optional<ChannelViewKind>
readingViewKind(const std::optional<ChannelReadingContext>& context) {
    if (!context || !context->snapshot) {
        return std::nullopt;
    }
    const ChannelView* view = context->snapshot->viewWithID(context->location.viewID);
    // The location can name a view that the snapshot does not contain, so the pointer is checked
    // before its kind is read.
    if (!view) {
        return std::nullopt;
    }
    return view->kind;
}

} // namespace orrisweave
