#pragma once

#include "core/model/described_error.h"

#include <QString>

namespace orrisweave {

// The search endpoint answered with a status other than 200. Carries the status and how long the
// endpoint asked the reader to wait before asking again.
class ChannelSearchFailure final : public DescribedError {
public:
    // `retryAfter` in seconds; 0 when the response gave no usable "Retry-After".
    ChannelSearchFailure(int status, double retryAfter = 0);

    int status() const { return status_; }
    double retryAfter() const { return retryAfter_; }

    // The message shown for the status.
    QString errorDescription() const override;
    // The search itself is no longer valid (400, 404, 409, 422): retrying means starting over.
    bool requiresNewSearch() const;

    friend bool operator==(const ChannelSearchFailure& a, const ChannelSearchFailure& b) {
        return a.status_ == b.status_ && a.retryAfter_ == b.retryAfter_;
    }

private:
    int status_;
    double retryAfter_;
};

} // namespace orrisweave
