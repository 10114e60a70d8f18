#pragma once

#include "core/model/described_error.h"

#include <QString>
#include <QStringList>

namespace orrisweave {

// Why a refresh of every Channel asked for by a script did not succeed as a whole.
class ForegroundChannelRefreshError final : public DescribedError {
public:
    enum class Case {
        // Some Channels failed; lines() holds one line per Channel, in run order.
        incomplete,
        // The run could not start now (another run or a foreground refresh is going on), or,
        // as a failure line, a Channel's host asked to wait.
        unavailable,
    };

    static ForegroundChannelRefreshError incomplete(QStringList lines) {
        return ForegroundChannelRefreshError(Case::incomplete, std::move(lines));
    }
    static ForegroundChannelRefreshError unavailable() {
        return ForegroundChannelRefreshError(Case::unavailable, {});
    }

    Case errorCase() const { return case_; }
    const QStringList& lines() const { return lines_; }

    // "Some Channels could not be refreshed.", a blank line and the lines, one per line; or
    // "Refresh is unavailable right now. Try again later."
    QString errorDescription() const override;

    friend bool operator==(const ForegroundChannelRefreshError&,
                           const ForegroundChannelRefreshError&) = default;

private:
    ForegroundChannelRefreshError(Case errorCase, QStringList lines)
        : case_(errorCase), lines_(std::move(lines)) {}

    Case case_;
    QStringList lines_;
};

} // namespace orrisweave
