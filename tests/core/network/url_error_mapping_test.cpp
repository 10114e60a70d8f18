/*
 * Checks two mappings from Qt's network errors: whether an error merely reports an HTTP status,
 * and which URLError code a TLS problem gets. Both tests are tables run through one call, and each
 * failure message names the row's error.
 */
#include "core/network/url_error_mapping.h"

#include <gtest/gtest.h>

namespace orrisweave {
namespace {

TEST(URLErrorMapping, TellsStatusReportsFromFailures) {
    using E = QNetworkReply::NetworkError;
    // The error and the status must agree. ContentNotFoundError counts as a report with 404 but
    // not with 410, and UnknownContentError covers 429 but not 503, which is outside the 4xx
    // range.
    const struct {
        E error;
        int status;
        bool isReport;
    } cases[] = {
        {E::ContentNotFoundError, 404, true},
        {E::AuthenticationRequiredError, 401, true},
        {E::ProtocolInvalidOperationError, 400, true},
        {E::ServiceUnavailableError, 503, true},
        {E::UnknownServerError, 599, true},
        {E::UnknownContentError, 429, true},
        // The right kind of error for another status, or a transport failure, is a failure.
        {E::ContentNotFoundError, 410, false},
        {E::UnknownContentError, 503, false},
        {E::RemoteHostClosedError, 404, false},
        {E::RemoteHostClosedError, 200, false},
        {E::OperationCanceledError, 503, false},
        {E::NoError, 200, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(isHTTPStatusReport(testCase.error, testCase.status), testCase.isReport)
            << testCase.error << " " << testCase.status;
    }
}

TEST(URLErrorMapping, NamesCertificateProblems) {
    // Different Qt errors may share a code: a missing issuer and a self-signed certificate both
    // mean an unknown root, while a wrong host name and a revoked certificate both come out as
    // untrusted.
    const struct {
        QSslError::SslError error;
        URLError::Code code;
    } cases[] = {
        {QSslError::CertificateExpired, URLError::Code::serverCertificateHasBadDate},
        {QSslError::CertificateNotYetValid, URLError::Code::serverCertificateNotYetValid},
        {QSslError::UnableToGetLocalIssuerCertificate,
         URLError::Code::serverCertificateHasUnknownRoot},
        {QSslError::SelfSignedCertificate, URLError::Code::serverCertificateHasUnknownRoot},
        {QSslError::HostNameMismatch, URLError::Code::serverCertificateUntrusted},
        {QSslError::CertificateRevoked, URLError::Code::serverCertificateUntrusted},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(urlErrorCode(QSslError(testCase.error)), testCase.code) << testCase.error;
    }
}

} // namespace
} // namespace orrisweave
