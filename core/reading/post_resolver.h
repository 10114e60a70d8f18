#pragma once

#include "core/model/channel_snapshot.h"
#include "core/model/channel_snapshot_index.h"
#include "core/reading/post.h"

#include <vector>

namespace orrisweave {

class ChannelContractCheckContext;

// Reads the posts of a Publication view and is at the same time its contract check: the manifest
// validator runs it, so a view the validator accepted always resolves. Every failure is
// ChannelContractError::invalidManifest with a fixed sentence. Pure; any thread may call.
class ChannelPostResolver final {
public:
    ChannelPostResolver() = delete;

    // Checks every "post" object type of the snapshot against the Publication contract, then
    // reads one post per placement of the view's start collection and returns them newest date
    // first (equal dates by id text). The first failure ends it; no partial list. Each record is
    // read once, and its placements share its post.
    static std::vector<ChannelPost> validatePublicationContract(const ChannelSnapshot& snapshot,
                                                                const ChannelView& view);

    // The check the manifest validator runs on every Publication view: the rules of
    // validatePublicationContract with the same failures in the same order, without building or
    // sorting the posts (no image address is parsed: none can refuse a post). What an earlier
    // view of the snapshot established (the post schemas, a collection, a post) is not checked
    // again.
    static void checkPublicationContract(ChannelContractCheckContext& context,
                                         const ChannelView& view);

    // One published post from one placement, looked up through the index.
    static ChannelPost resolvePost(const ChannelPlacement& placement,
                                   const ChannelSnapshotIndex& index);
};

} // namespace orrisweave
