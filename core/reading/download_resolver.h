#pragma once

#include "core/model/channel_snapshot.h"
#include "core/reading/download_row.h"

#include <vector>

namespace orrisweave {

class ChannelContractCheckContext;

// Turns a Downloads view into its rows. The same operation is the Downloads contract check of
// the manifest validator, so a view the validator accepted always resolves. Pure; any thread.
class ChannelDownloadResolver final {
public:
    ChannelDownloadResolver() = delete;

    // One row per placement of the view's start collection, in placement order. The first bad
    // placement ends the whole view (no partial list): ChannelContractError::invalidManifest with
    // a fixed sentence, or ChannelContractError::unsafeURL for an address that
    // validateDownloadURL refuses.
    // Each object type and record is checked once; placements of one record share its texts.
    static std::vector<ChannelDownloadRow> validateDownloadBindings(const ChannelSnapshot& snapshot,
                                                                    const ChannelView& view);

    // The check the manifest validator runs on every Downloads view: the rules of
    // validateDownloadBindings with the same failures in the same order, without building the
    // rows. What an earlier view of the snapshot established (a collection under the same
    // bindings, a field or value under the same binding) is not checked again.
    static void checkDownloadBindings(ChannelContractCheckContext& context,
                                      const ChannelView& view);
};

} // namespace orrisweave
