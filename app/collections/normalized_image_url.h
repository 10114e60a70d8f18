#pragma once

#include "core/model/channel_url.h"

namespace orrisweave {

// The address the image loader fetches for `url`: the same text without its fragment (which is
// never sent, so two addresses that differ only there are one image). Throws URLError badURL
// when nothing is left of the address, and ChannelContractError::unsafeURL when the result fails
// the Channel URL policy. The loader, its transport and every redirect check go through it.
ChannelURL normalizedImageURL(const ChannelURL& url);

} // namespace orrisweave
