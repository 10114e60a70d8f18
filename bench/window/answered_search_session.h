#pragma once

#include "core/network/search_session.h"
#include "tests/support/scripted_search_client.h"

#include <QString>
#include <memory>

namespace orrisweave::bench {

// A search session of its own endpoint (under https://example.com/channels/c/) that has searched
// and holds `count` results, answered by `client`.
std::shared_ptr<ChannelSearchSession>
answeredSearchSession(const std::shared_ptr<test_support::ScriptedSearchClient>& client,
                      const QString& path, int count);

} // namespace orrisweave::bench
