#pragma once

#include "core/reading/contract_check_context.h"

namespace orrisweave {

// The interface contract checks of every view of the context's snapshot, as the manifest
// validator runs them: four passes over the views in view order, first every Downloads view,
// then every Events view, every Publication view and every Map view. The first failure is thrown
// unchanged. What one view establishes spares the views after it.
void checkInterfaceContracts(ChannelContractCheckContext& context);

} // namespace orrisweave
