#pragma once

#include "core/library/installation_file.h"
#include "core/library/installed_channel.h"
#include "core/model/channel_interface_content.h"
#include "core/model/channel_snapshot.h"
#include "core/model/channel_url.h"
#include "core/network/channel_cache.h"
#include "core/network/refresh_schedule_state.h"

#include <optional>

namespace orrisweave {

// The seen fingerprints kept for a Channel's current ones: the stored ones (all current ones when
// none were stored), without views that have no current fingerprint. A view whose content
// changed keeps its old seen fingerprint and so counts as unseen.
ChannelInterfaceFingerprints
seenFingerprints(const std::optional<ChannelInterfaceFingerprints>& seen,
                 const ChannelInterfaceFingerprints& current);

// A Channel as a new installation writes it: named after its manifest, expanded, with the
// manifest's publication as its first revision, no saved locations yet and every view counted
// as seen. Throws the fingerprinting's error.
InstalledChannel newlyInstalledChannel(const ChannelSnapshot& snapshot, ChannelURL installURL,
                                       ChannelCache cache,
                                       std::optional<ChannelRefreshScheduleState> schedule);

// Puts the file's installed Channels in the sidebar order of its membership records (a stable
// sort; a Channel without a place goes last).
void sortChannelsByMembershipOrder(InstallationFile& file);

// Takes the Channel's content out of `file`: its installed record, its retry schedule and an
// active location inside it. The membership records stay as they are.
void dropContent(InstallationFile& file, const QUuid& channelID);

} // namespace orrisweave
