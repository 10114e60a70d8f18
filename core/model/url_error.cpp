/*
 * Turns an error code into its name or its English description by using the code's numeric value
 * as an index into one table. The enum gives no explicit values, so codes count up from zero and a
 * row's position is its key. The failing address is kept with the error but does not enter the
 * description.
 */
#include "core/model/url_error.h"

#include <iterator>
#include <utility>

namespace orrisweave {

namespace {

// Both members point to string literals, which live as long as the program, so nothing has to be
// freed.
struct CodeText {
    const char16_t* name;
    const char16_t* description;
};

// In the order of URLError::Code.
constexpr CodeText codeTexts[] = {
    {u"unknown", u"An unknown network error occurred."},
    {u"cancelled", u"cancelled"},
    {u"badURL", u"The address is not valid."},
    {u"timedOut", u"The request timed out."},
    {u"unsupportedURL", u"The address is not supported."},
    {u"cannotFindHost", u"A server with the specified hostname could not be found."},
    {u"cannotConnectToHost", u"Could not connect to the server."},
    {u"networkConnectionLost", u"The network connection was lost."},
    {u"dnsLookupFailed", u"The host name could not be looked up."},
    {u"httpTooManyRedirects", u"There were too many redirects."},
    {u"resourceUnavailable", u"The resource is not available."},
    {u"notConnectedToInternet", u"The Internet connection appears to be offline."},
    {u"redirectToNonExistentLocation", u"The server redirected to an address that does not exist."},
    {u"badServerResponse", u"The server returned a bad response."},
    {u"userCancelledAuthentication", u"The authentication was cancelled."},
    {u"userAuthenticationRequired", u"The server requires authentication."},
    {u"zeroByteResource", u"The server returned no data."},
    {u"cannotDecodeRawData", u"The data could not be decoded."},
    {u"cannotDecodeContentData", u"The content could not be decoded."},
    {u"cannotParseResponse", u"The server's response could not be read."},
    {u"fileDoesNotExist", u"The file does not exist."},
    {u"noPermissionsToReadFile", u"There is no permission to read the file."},
    {u"dataLengthExceedsMaximum", u"The resource exceeds the maximum allowed size."},
    {u"secureConnectionFailed", u"A secure connection to the server could not be made."},
    {u"serverCertificateUntrusted", u"The server's certificate is not trusted."},
    {u"serverCertificateHasBadDate", u"The server's certificate has expired."},
    {u"serverCertificateNotYetValid", u"The server's certificate is not yet valid."},
    {u"serverCertificateHasUnknownRoot",
     u"The server's certificate was issued by an unknown authority."},
    {u"clientCertificateRejected", u"The server rejected the client certificate."},
    {u"cannotCreateFile", u"The file could not be created."},
    {u"cannotWriteToFile", u"The file could not be written."},
    {u"cannotMoveFile", u"The file could not be moved."},
    {u"downloadDecodingFailed", u"The downloaded file could not be decoded."},
};
// Stops the build when a code is added before the last one without its row. It compares counts
// only: swapped rows still compile, so the order must be kept by hand, and a code placed after
// downloadDecodingFailed must take its place here.
static_assert(std::size(codeTexts) == std::size_t(URLError::Code::downloadDecodingFailed) + 1);

// There is no range check, so the code must be one of the enumerators. For example, timedOut has
// the value 3 and selects the fourth row.
const CodeText& textOf(URLError::Code code) {
    return codeTexts[std::size_t(code)];
}

} // namespace

URLError::URLError(Code code, std::optional<ChannelURL> failingURL)
    : code_(code), failingURL_(std::move(failingURL)) {}

QString URLError::errorDescription() const {
    // fromUtf16 is given no length, so it reads up to the literal's terminating null.
    return QString::fromUtf16(textOf(code_).description);
}

QString URLError::codeName(Code code) {
    return QString::fromUtf16(textOf(code).name);
}

} // namespace orrisweave
