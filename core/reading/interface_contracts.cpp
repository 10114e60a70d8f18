/*
 * Filters the snapshot's views by kind and hands each match to that kind's resolver, in a full
 * pass per kind that shares one context.
 */
#include "core/reading/interface_contracts.h"

#include "core/reading/download_resolver.h"
#include "core/reading/event_resolver.h"
#include "core/reading/map_resolver.h"
#include "core/reading/post_resolver.h"

namespace orrisweave {

namespace {

// The check's result is ignored, so it can report a failure only by throwing.
template <typename Check>
void checkViewsOfKind(ChannelContractCheckContext& context, ChannelViewKind kind, Check check) {
    for (const ChannelView& view : context.snapshot().views) {
        if (view.kind == kind) {
            check(context, view);
        }
    }
}

} // namespace

void checkInterfaceContracts(ChannelContractCheckContext& context) {
    // Pass order outranks view order: a faulty Downloads view is reported before a faulty Map view
    // that precedes it.
    checkViewsOfKind(context, ChannelViewKind::downloads,
                     ChannelDownloadResolver::checkDownloadBindings);
    checkViewsOfKind(context, ChannelViewKind::events, ChannelEventResolver::checkEventBindings);
    checkViewsOfKind(context, ChannelViewKind::publication,
                     ChannelPostResolver::checkPublicationContract);
    checkViewsOfKind(context, ChannelViewKind::map, ChannelMapResolver::checkPresentation);
}

} // namespace orrisweave
