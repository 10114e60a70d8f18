#pragma once

#include "core/model/described_error.h"

namespace orrisweave {

// Our own task was cancelled (its caller gave up), as opposed to URLError::Code::cancelled, which
// the loading system reports for a transfer it stopped.
class TaskCancelledError final : public DescribedError {
public:
    TaskCancelledError() = default;

    QString errorDescription() const override;

    friend bool operator==(const TaskCancelledError&, const TaskCancelledError&) { return true; }
};

} // namespace orrisweave
