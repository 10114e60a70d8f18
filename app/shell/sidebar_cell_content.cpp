/*
 * Turns the facts of one sidebar row into the texts and flags its cell shows. sidebarCellContent
 * picks a contentFor overload by the row's type; most kinds start from quietRow and change a few
 * fields, while a Channel row fills its content itself. Nothing is kept between calls, so equal
 * rows give equal contents and a caller can compare two results to see whether a row changed.
 */
#include "app/shell/sidebar_cell_content.h"

#include <QStringList>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

const QString interfaceDot = u"interface-update-dot"_s;
const QString channelDot = u"channel-update-dot"_s;
const QString updatedHelp = u"Updated since last visit. New content available."_s;

// A row with no activity: no slot, no dot, no spinner, no tool tip.
SidebarCellContent quietRow(QString title, std::optional<QString> symbol, QString help) {
    SidebarCellContent content;
    content.title = std::move(title);
    content.symbol = std::move(symbol);
    // Set although the dot is hidden, so a view row only has to switch the dot on.
    content.updateDotIdentifier = interfaceDot;
    content.help = std::move(help);
    return content;
}

SidebarCellContent contentFor(const SidebarHeaderRow& row) {
    SidebarCellContent content = quietRow(row.title, std::nullopt, QString());
    content.isStatus = true;
    return content;
}

SidebarCellContent contentFor(const SidebarWelcomeRow&) {
    return quietRow(u"Welcome"_s, u"go-home"_s, u"Get started with Orrisweave."_s);
}

SidebarCellContent contentFor(const SidebarDirectoryRow&) {
    return quietRow(u"Browse Channels"_s, u"web-browser"_s,
                    u"Find public Channels to add to your subscriptions."_s);
}

// What failed for a Channel whose refresh failed: a refresh of saved content, or its first
// download.
QString refreshFailure(const SidebarChannelRow& row) {
    return row.isInstalled ? u"Refresh failed. Saved content is available."_s
                           : u"Channel content couldn\u2019t download."_s;
}

// The parts keep a fixed order, failures before activity. A collapsed Channel without failures
// that is refreshing while its view News is read gives "Channel. Select to open Home. Reading
// News. Refreshing Channel." once joined.
QStringList channelHelp(const SidebarChannelRow& row) {
    QStringList parts{u"Channel. Select to open Home."_s};
    if (row.refreshError) {
        parts.append(refreshFailure(row) + u' ' + *row.refreshError);
    }
    if (row.viewingError) {
        parts.append(u"Couldn\u2019t save viewing state. "_s + *row.viewingError);
    }
    if (row.scheduleError) {
        parts.append(u"Couldn\u2019t save Channel state. "_s + *row.scheduleError);
    }
    // Once expanded, the row of the view being read says so itself.
    if (row.readingViewName && row.isCollapsed) {
        parts.append(u"Reading "_s + *row.readingViewName + u"."_s);
    }
    // A running refresh outranks an unviewed update, matching the dot and spinner in contentFor.
    if (row.isRefreshing) {
        parts.append(u"Refreshing Channel."_s);
    } else if (row.hasUnviewedUpdate) {
        parts.append(updatedHelp);
    }
    return parts;
}

SidebarCellContent contentFor(const SidebarChannelRow& row) {
    SidebarCellContent content;
    content.title = row.name;
    content.isSemibold = true;
    content.symbol = u"network-wireless"_s;
    // Shown even when empty, so the title keeps its width when a refresh starts or ends.
    content.isActivitySlotVisible = true;
    content.isRefreshing = row.isRefreshing;
    // The dot and the spinner share the slot: with both flags set, only the spinner shows.
    content.isUpdateDotVisible = row.hasUnviewedUpdate && !row.isRefreshing;
    content.updateDotIdentifier = channelDot;
    // The address comes first, then one line for each failure present; two failures give three
    // lines.
    QStringList lines{row.url.absoluteString()};
    for (const std::optional<QString>& message :
         {row.refreshError, row.viewingError, row.scheduleError}) {
        if (message) {
            lines.append(*message);
        }
    }
    content.toolTip = lines.join(u'\n');
    content.help = channelHelp(row).join(u' ');
    if (row.refreshError) {
        content.failure = refreshFailure(row);
        content.failureMessage = *row.refreshError;
    }
    return content;
}

SidebarCellContent contentFor(const SidebarViewRow& row) {
    QString help = u"View in "_s + row.channelName.value_or(u"Channel"_s) + u"."_s;
    if (row.hasUnviewedUpdate) {
        help += u' ' + updatedHelp;
    }
    SidebarCellContent content = quietRow(row.name, std::nullopt, std::move(help));
    // Unlike a Channel's, this slot shows only with its dot, so a quiet view's title gets the
    // room.
    content.isActivitySlotVisible = row.hasUnviewedUpdate;
    content.isUpdateDotVisible = row.hasUnviewedUpdate;
    return content;
}

SidebarCellContent contentFor(const SidebarStatusRow& row) {
    SidebarCellContent content =
        quietRow(u"Couldn\u2019t restore saved views"_s, u"dialog-warning"_s, QString());
    content.isStatus = true;
    content.toolTip = row.detail;
    return content;
}

} // namespace

SidebarCellContent sidebarCellContent(const SidebarRow& row) {
    // Each alternative of SidebarRow needs a contentFor overload, or this call does not compile.
    return std::visit([](const auto& kind) { return contentFor(kind); }, row);
}

} // namespace orrisweave
