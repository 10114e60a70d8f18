#pragma once

#include "core/model/channel_url.h"

#include <QString>

namespace orrisweave {

// The policy every file address must pass before the reader offers or fetches it: HTTPS on the
// default port, written without tricks (no surrounding blanks, backslashes or invisible
// characters), no user information or fragment, a public host, and no query item that marks a
// pre-signed or credential-bearing address. Stricter than ChannelURLPolicy, which it does not call.
//
// Returns the parsed address, whose text is exactly `text`. Every refusal throws
// ChannelContractError::unsafeURL carrying `text` unchanged. Pure; any thread may call.
ChannelURL validateDownloadURL(const QString& text);

} // namespace orrisweave
