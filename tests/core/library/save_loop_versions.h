#pragma once

#include "core/library/installation_file.h"
#include "tests/core/library/library_test_support.h"

#include <QByteArray>
#include <QString>
#include <cmath>
#include <optional>

namespace orrisweave::test_support {

// The files the save loop of the crash test writes, one per version number: one installed
// Channel, a growing list of legacy entries and an archive whose size and bytes follow the
// version (4 KiB to 256 KiB), and the version itself as the sync engine state.
inline InstallationFile saveLoopVersion(int version) {
    InstalledChannel channel =
        installedChannel({firstID, firstRevision, QStringLiteral("Crash test"), {readingView}},
                         QStringLiteral("https://crash.example.com/channel"));
    channel.refreshSchedule = ChannelRefreshScheduleState{
        Instant::fromSecondsSince1970(1'900'000'000 + version * 0.001), version % 21, {}};
    InstallationFile file = fileWith({channel});
    file.membership->records.front().mutationID = firstRevision; // the same bytes every time
    file.membership->metadata.engineState = QByteArray::number(version);
    for (int index = 0; index < version % 40; ++index) {
        file.pendingLegacyChannels.push_back(
            {firstID, QStringLiteral("Legacy %1").arg(index),
             testURL(QStringLiteral("https://legacy.example.com/%1").arg(index))});
    }
    const qsizetype blobSize = 4096 * (1 + version % 64);
    file.accountArchives = ChannelAccountArchives{
        {QStringLiteral("blob"), QByteArray(blobSize, char('a' + version % 26))}};
    return file;
}

// The version number a save-loop file carries; none for another file.
inline std::optional<int> saveLoopVersionOf(const InstallationFile& file) {
    if (!file.membership || !file.membership->metadata.engineState) {
        return std::nullopt;
    }
    bool ok = false;
    const int version = file.membership->metadata.engineState->toInt(&ok);
    return ok ? std::optional(version) : std::nullopt;
}

// The file the reading loop of the crash test starts from: three installed Channels with one
// view each, and a 16 MiB archive, so that each write takes a while and a kill often finds one in
// flight.
inline InstallationFile readingLoopStart() {
    std::vector<InstalledChannel> channels;
    const QUuid ids[] = {firstID, secondID, followedID};
    for (const QUuid& id : ids) {
        channels.push_back(installedChannel(
            {id, firstRevision, QStringLiteral("Reading %1").arg(channels.size()), {readingView}},
            QStringLiteral("https://reading.example.com/%1").arg(channels.size())));
    }
    InstallationFile file = fileWith(channels);
    file.accountArchives =
        ChannelAccountArchives{{QStringLiteral("blob"), QByteArray(16 << 20, 'r')}};
    return file;
}

// The refresh schedule the reading loop stores in its first Channel at each version.
inline ChannelRefreshScheduleState readingLoopSchedule(int version) {
    return {Instant::fromSecondsSince1970(1'900'000'000 + version), 0, {}};
}

// The version a reading-loop file carries; none before the loop stored one.
inline std::optional<int> readingLoopVersionOf(const InstallationFile& file) {
    if (file.channels.empty() || !file.channels.front().refreshSchedule) {
        return std::nullopt;
    }
    return int(std::lround(file.channels.front().refreshSchedule->nextAttemptAt.secondsSince1970 -
                           1'900'000'000));
}

} // namespace orrisweave::test_support
