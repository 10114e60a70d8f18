#pragma once

#include "core/model/channel_url.h"
#include "core/model/described_error.h"

#include <QString>
#include <optional>

namespace orrisweave {

// A transport or response-format failure, named by the loading system's error codes. The
// network layer maps its own failures onto these codes in one place.
class URLError final : public DescribedError {
public:
    enum class Code {
        unknown,
        cancelled,
        badURL,
        timedOut,
        unsupportedURL,
        cannotFindHost,
        cannotConnectToHost,
        networkConnectionLost,
        dnsLookupFailed,
        httpTooManyRedirects,
        resourceUnavailable,
        notConnectedToInternet,
        redirectToNonExistentLocation,
        badServerResponse,
        userCancelledAuthentication,
        userAuthenticationRequired,
        zeroByteResource,
        cannotDecodeRawData,
        cannotDecodeContentData,
        cannotParseResponse,
        fileDoesNotExist,
        noPermissionsToReadFile,
        dataLengthExceedsMaximum,
        secureConnectionFailed,
        serverCertificateUntrusted,
        serverCertificateHasBadDate,
        serverCertificateNotYetValid,
        serverCertificateHasUnknownRoot,
        clientCertificateRejected,
        cannotCreateFile,
        cannotWriteToFile,
        cannotMoveFile,
        downloadDecodingFailed,
    };

    explicit URLError(Code code, std::optional<ChannelURL> failingURL = std::nullopt);

    Code code() const { return code_; }
    // The address the failure happened at, when the layer that failed knew it.
    const std::optional<ChannelURL>& failingURL() const { return failingURL_; }

    QString errorDescription() const override;

    // The code's name as written above ("timedOut"), for logs and test output.
    static QString codeName(Code code);

    // Errors of one code are the same failure wherever they happened.
    friend bool operator==(const URLError& a, const URLError& b) { return a.code_ == b.code_; }

private:
    Code code_;
    std::optional<ChannelURL> failingURL_;
};

} // namespace orrisweave
