#pragma once

#include "core/model/described_error.h"

#include <QString>

namespace orrisweave {

// Why a file download failed after the transfer began, apart from transport and file errors.
class ChannelDownloadError final : public DescribedError {
public:
    enum class Case {
        httpStatus,
        tooManyRedirects,
        destinationChanged,
    };

    // The final response's status was outside 200 to 299 (0: it was no HTTP response).
    static ChannelDownloadError httpStatus(int statusCode);
    static ChannelDownloadError tooManyRedirects();
    // The item at the destination is no longer the one that was there when it was chosen.
    static ChannelDownloadError destinationChanged();

    Case errorCase() const { return case_; }
    // The status of httpStatus; 0 for the other cases.
    int statusCode() const { return statusCode_; }

    QString errorDescription() const override;

    friend bool operator==(const ChannelDownloadError& a, const ChannelDownloadError& b) {
        return a.case_ == b.case_ && a.statusCode_ == b.statusCode_;
    }

private:
    ChannelDownloadError(Case errorCase, int statusCode);

    Case case_;
    int statusCode_ = 0;
};

} // namespace orrisweave
