#pragma once

#include "core/library/installation_file.h"
#include "tests/core/library/library_test_support.h"

#include <QByteArray>
#include <QString>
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

} // namespace orrisweave::test_support
