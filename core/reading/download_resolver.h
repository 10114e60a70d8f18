#pragma once

#include "core/model/channel_snapshot.h"
#include "core/reading/download_row.h"

#include <vector>

namespace orrisweave {

// Turns a Downloads view into its rows. The same operation is the Downloads contract check of
// the manifest validator, so a view the validator accepted always resolves. Pure; any thread.
class ChannelDownloadResolver final {
public:
    ChannelDownloadResolver() = delete;

    // One row per placement of the view's start collection, in placement order. The first bad
    // placement ends the whole view (no partial list): ChannelContractError::invalidManifest with
    // a fixed sentence, or ChannelContractError::unsafeURL for an address that
    // validateDownloadURL refuses.
    static std::vector<ChannelDownloadRow> validateDownloadBindings(const ChannelSnapshot& snapshot,
                                                                    const ChannelView& view);
};

} // namespace orrisweave
