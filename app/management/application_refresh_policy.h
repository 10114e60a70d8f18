#pragma once

#include "core/network/refresh_policy.h"

namespace orrisweave {

// The background refresh the application runs with, at launch and again after the sync account
// switched to another Channel set: 900 / 15 / 5 / 15 / 90 / 60 / 21600 seconds.
ChannelRefreshPolicy applicationRefreshPolicy();

// The jitter source handed with it: a number drawn uniformly from 0 to 1, both included, by the
// system's random generator.
double systemRefreshJitter();

} // namespace orrisweave
