#pragma once

#include "core/model/channel_url.h"

namespace orrisweave {

// Decides which addresses the reader will ever fetch or open: HTTPS (any letter case) with a
// non-empty host and no user, password or fragment. It refuses; it never repairs.
class ChannelURLPolicy final {
public:
    ChannelURLPolicy() = delete;

    // Throws ChannelContractError::unsafeURL carrying the address's text.
    static void validate(const ChannelURL& url);
};

} // namespace orrisweave
