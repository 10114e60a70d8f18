/*
 * Keeps the newest and the displayed snapshot for each Channel, one saved location for each view
 * and a single active location. Opening reads the newest snapshot and makes it the displayed one,
 * while a save is judged only against the displayed one, so downloaded content has no effect on
 * saves until the Channel is next opened. Tests set up failing saves and refresh results
 * beforehand, and the library acts on them when the coordinator calls.
 */
#pragma once

// An installation library held in memory for the navigation coordinator's tests. It keeps the
// reading state the way the storage-backed library does: it opens views by repairing their saved
// locations against the newest snapshot, refuses a location that its repair would change, and on
// a refused or failed save stores nothing.

#include "core/model/described_error.h"
#include "core/reading/navigation_library.h"
#include "core/reading/navigation_location.h"

#include <QCoro/QCoroTimer>
#include <QString>
#include <QUuid>
#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>

namespace orrisweave {

// Readable test output.
inline void PrintTo(const ChannelNavigationLocation& location, std::ostream* out) {
    const auto id = [](const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).left(8); };
    *out << "{channel " << id(location.channelID).toStdString() << ", view "
         << (location.viewID ? id(*location.viewID).toStdString() : std::string("none"))
         << ", path [";
    for (const QUuid& step : location.collectionPath) {
        *out << ' ' << id(step).toStdString();
    }
    *out << " ], selection ";
    if (location.selection) {
        *out << (location.selection->kind() == ChannelNavigationSelection::Kind::placement
                     ? "placement "
                     : "record ")
             << id(location.selection->id()).toStdString();
    } else {
        *out << "none";
    }
    *out << '}';
}

} // namespace orrisweave

namespace orrisweave::reading_test {

// What the test library throws: a refused location or a failed write.
class TestLibraryError final : public DescribedError {
public:
    explicit TestLibraryError(QString reason) : reason_(std::move(reason)) {}
    QString errorDescription() const override { return reason_; }
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

class TestNavigationLibrary final : public ChannelNavigationLibrary {
public:
    // Installs (or replaces) the Channel's content as both newest and displayed snapshot.
    void install(ChannelSnapshotPtr snapshot) {
        const QUuid id = snapshot->channel.id;
        newest_[id] = snapshot;
        displayed_[id] = std::move(snapshot);
    }
    // A background refresh: newer content that the next opening of a view displays.
    void download(ChannelSnapshotPtr snapshot) { newest_[snapshot->channel.id] = snapshot; }
    // Saved locations and the active location stay, so a Channel installed again finds its views
    // where they were left, subject to repair.
    void uninstall(const QUuid& channelID) {
        newest_.erase(channelID);
        displayed_.erase(channelID);
    }
    void setActiveLocation(std::optional<ChannelNavigationLocation> location) {
        active_ = std::move(location);
    }
    // The next `count` saves fail as a write would.
    void failSaves(int count) { failingSaves_ = count; }
    // What the next refresh reports, and the content it displays unless superseded.
    void prepareRefresh(ChannelRefreshResult result, ChannelSnapshotPtr content) {
        refreshResult_ = result;
        refreshContent_ = std::move(content);
    }

    // Counts stored saves only: refused and failed saves leave it alone, and so do the locations
    // that openView writes.
    int saveCount() const { return saveCount_; }
    std::optional<ChannelNavigationLocation> savedLocation(const QUuid& viewID) const {
        const auto found = viewLocations_.find(viewID);
        return found == viewLocations_.end() ? std::nullopt : std::optional(found->second);
    }

    std::optional<ChannelNavigationLocation> activeLocation() const override { return active_; }

    ChannelSnapshotPtr displayedSnapshot(const QUuid& channelID) const override {
        const auto found = displayed_.find(channelID);
        if (found == displayed_.end()) {
            throw TestLibraryError(QStringLiteral("not installed"));
        }
        return found->second;
    }

    // Both refusals come before the first write, so they leave the saved, active and displayed
    // state as it was. Without a view id the Channel's own location becomes active and no view's
    // location is stored.
    ChannelNavigationLocation openView(const QUuid& channelID,
                                       const std::optional<QUuid>& viewID) override {
        const auto newest = newest_.find(channelID);
        if (newest == newest_.end()) {
            throw TestLibraryError(QStringLiteral("not installed"));
        }
        const ChannelSnapshotPtr snapshot = newest->second;
        ChannelNavigationLocation location = ChannelNavigationLocation::channelLocation(*snapshot);
        if (viewID) {
            const ChannelView* view = snapshot->viewWithID(viewID);
            if (view == nullptr) {
                throw TestLibraryError(QStringLiteral("the selected view no longer exists"));
            }
            location =
                ChannelNavigationLocation::repaired(*snapshot, *view, savedLocation(*viewID));
            viewLocations_.insert_or_assign(*viewID, location);
        }
        active_ = location;
        displayed_[channelID] = snapshot;
        return location;
    }

    void saveLocation(const ChannelNavigationLocation& location) override {
        const ChannelSnapshotPtr snapshot = displayedSnapshot(location.channelID);
        // The dereference of viewID below relies on viewWithID finding no view for a location
        // without one.
        const ChannelView* view = snapshot->viewWithID(location.viewID);
        if (view == nullptr) {
            throw TestLibraryError(QStringLiteral("the saved view no longer exists"));
        }
        const ChannelNavigationLocation repaired =
            ChannelNavigationLocation::repaired(*snapshot, *view, location);
        // Only a different path or a lost selection is refused. A selection that the repair turns
        // into another one passes, and the repaired form is what gets stored.
        if (repaired.collectionPath != location.collectionPath ||
            (location.selection && !repaired.selection)) {
            throw TestLibraryError(
                QStringLiteral("the saved location is outside the selected view"));
        }
        // The failure is drawn only after the location has passed, so a refused location uses none
        // up: after failSaves(2) the next two acceptable saves throw and the third is stored.
        if (failingSaves_ > 0) {
            --failingSaves_;
            throw TestLibraryError(QStringLiteral("the disk is full"));
        }
        ++saveCount_;
        viewLocations_.insert_or_assign(*location.viewID, repaired);
        // Saving another view's location must not move the reader, so active_ follows only when
        // both Channel and view match.
        if (active_ && active_->channelID == location.channelID &&
            active_->viewID == location.viewID) {
            active_ = repaired;
        }
    }

    // channelID is a reference used after the suspension, so the caller must keep the id alive
    // until the task finishes.
    QCoro::Task<ChannelRefreshResult> refreshDisplayedChannel(const QUuid& channelID) override {
        // The wait makes the task suspend, and the prepared result is read after it, so a
        // prepareRefresh made in the meantime still counts.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        const ChannelRefreshResult result = refreshResult_;
        // Content replaces both snapshots even when the result is notModified; null content leaves
        // them alone. No location is repaired here.
        if (result != ChannelRefreshResult::superseded && refreshContent_) {
            newest_[channelID] = refreshContent_;
            displayed_[channelID] = refreshContent_;
        }
        co_return result;
    }

private:
    std::unordered_map<QUuid, ChannelSnapshotPtr, UUIDHash> newest_;
    std::unordered_map<QUuid, ChannelSnapshotPtr, UUIDHash> displayed_;
    // Keyed by view id alone, so views of different Channels must not share an id.
    std::unordered_map<QUuid, ChannelNavigationLocation, UUIDHash> viewLocations_;
    std::optional<ChannelNavigationLocation> active_;
    int failingSaves_ = 0;
    int saveCount_ = 0;
    ChannelRefreshResult refreshResult_ = ChannelRefreshResult::notModified;
    ChannelSnapshotPtr refreshContent_;
};

} // namespace orrisweave::reading_test
