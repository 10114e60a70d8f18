#pragma once

#include "core/model/channel_url.h"

#include <QString>
#include <optional>
#include <variant>

namespace orrisweave {

// What the sidebar knows about one row when it fills a cell. The sidebar reads these facts from
// the channel manager; the cell decides from them what it shows.

// A section header.
struct SidebarHeaderRow {
    QString title{};
};

struct SidebarWelcomeRow {};
struct SidebarDirectoryRow {};

// A followed Channel. The messages are the manager's last failures for it, if any.
struct SidebarChannelRow {
    QString name{};
    ChannelURL url;
    bool isInstalled = false;
    bool isRefreshing = false;
    bool hasUnviewedUpdate = false;
    std::optional<QString> refreshError{};
    std::optional<QString> viewingError{};
    std::optional<QString> scheduleError{};
    // The view of this Channel being read, when the reader's location is in this Channel.
    std::optional<QString> readingViewName{};
    // Whether the outline shows this Channel's row collapsed (its views not listed under it).
    bool isCollapsed = false;
};

// A view listed under a Channel. `channelName` is absent when the Channel is not in the list.
struct SidebarViewRow {
    QString name{};
    std::optional<QString> channelName{};
    bool hasUnviewedUpdate = false;
};

// Shown in place of a Channel's views when they could not be listed.
struct SidebarStatusRow {
    QString detail{};
};

using SidebarRow = std::variant<SidebarHeaderRow, SidebarWelcomeRow, SidebarDirectoryRow,
                                SidebarChannelRow, SidebarViewRow, SidebarStatusRow>;

// Everything a cell shows for a row. Every field is set for every row, so a reused cell keeps
// nothing of the row it showed before.
struct SidebarCellContent {
    // Header and status rows are drawn in secondary colours.
    bool isStatus = false;
    QString title{};
    // Channel rows stand out with a semibold title.
    bool isSemibold = false;
    // The icon-theme name of the row's symbol; none hides the symbol.
    std::optional<QString> symbol;
    bool isActivitySlotVisible = false;
    bool isUpdateDotVisible = false;
    QString updateDotIdentifier;
    // Channel rows show, and animate, the spinner while they refresh.
    bool isRefreshing = false;
    // A Channel whose last refresh (or first download) failed shows a warning symbol named by
    // what failed, with the failure's message as its tool tip and description.
    std::optional<QString> failure;
    QString failureMessage;
    // Plain text, lines separated by line feeds.
    std::optional<QString> toolTip;
    // The accessibility help of the cell and its title: the row's help parts joined by spaces.
    QString help;

    friend bool operator==(const SidebarCellContent&, const SidebarCellContent&) = default;
};

SidebarCellContent sidebarCellContent(const SidebarRow& row);

} // namespace orrisweave
