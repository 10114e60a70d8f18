/*
 * Builds the errors of the contract between publisher and reader and words them for the user. Each
 * named maker fills the same layout of case, text and two numbers, leaving unused parts empty or
 * 0. errorDescription picks the sentence by case and puts the payload in; equality compares the
 * same four parts.
 */
#include "core/model/contract_error.h"

#include "core/model/canonical_text.h"

#include <utility>

namespace orrisweave {

// Does not check that the payload suits the case; the makers below see to that.
ChannelContractError::ChannelContractError(Case errorCase, QString text, std::int64_t first,
                                           std::int64_t second)
    : case_(errorCase), text_(std::move(text)), first_(first), second_(second) {}

ChannelContractError ChannelContractError::responseTooLarge(std::int64_t maximumBytes) {
    return {Case::responseTooLarge, {}, maximumBytes, 0};
}
ChannelContractError ChannelContractError::nestingTooDeep(std::int64_t maximumDepth) {
    return {Case::nestingTooDeep, {}, maximumDepth, 0};
}
ChannelContractError ChannelContractError::malformedJSON(QString message) {
    return {Case::malformedJSON, std::move(message), 0, 0};
}
ChannelContractError ChannelContractError::invalidManifest(QString message) {
    return {Case::invalidManifest, std::move(message), 0, 0};
}
ChannelContractError ChannelContractError::invalidContentType(QString contentType) {
    return {Case::invalidContentType, std::move(contentType), 0, 0};
}
ChannelContractError ChannelContractError::unsupportedSchemaVersion(std::int64_t version) {
    return {Case::unsupportedSchemaVersion, {}, version, 0};
}
ChannelContractError
ChannelContractError::contentTypeSchemaMismatch(std::int64_t contentTypeVersion,
                                                std::int64_t manifestVersion) {
    // The order matters: errorDescription prints the first number as the server's version and the
    // second as the manifest's.
    return {Case::contentTypeSchemaMismatch, {}, contentTypeVersion, manifestVersion};
}
ChannelContractError ChannelContractError::unsafeURL(QString address) {
    return {Case::unsafeURL, std::move(address), 0, 0};
}
ChannelContractError ChannelContractError::resourceLimitExceeded(QString limit) {
    return {Case::resourceLimitExceeded, std::move(limit), 0, 0};
}
ChannelContractError ChannelContractError::publisherMustRepublish() {
    return {Case::publisherMustRepublish, {}, 0, 0};
}

QString ChannelContractError::errorDescription() const {
    // Made ahead of the switch because four cases print it; for the others it goes unused.
    const QString n = QString::number(first_);
    switch (case_) {
    case Case::responseTooLarge:
        // With a limit of 16777216 this reads "larger than the supported 16777216-byte limit"; the
        // digits are not grouped.
        return u"The Channel is larger than the supported " % n % u"-byte limit.";
    case Case::nestingTooDeep:
        return u"The Channel data exceeds the supported nesting depth of " % n % u".";
    case Case::malformedJSON:
        return u"The Channel contains malformed JSON: " % text_;
    case Case::invalidManifest:
        return u"The Channel manifest is invalid: " % text_;
    case Case::invalidContentType:
        return u"The server returned an invalid Channel content type: " % text_;
    case Case::unsupportedSchemaVersion:
        return u"This version of Orrisweave does not support Channel schema version " % n %
               u". Update Orrisweave to read this Channel.";
    case Case::contentTypeSchemaMismatch:
        return u"The server declared Channel schema version " % n %
               u", but the manifest contains version " % QString::number(second_) % u".";
    case Case::unsafeURL:
        return u"The Channel contains an unsafe URL: " % text_;
    case Case::resourceLimitExceeded:
        return u"The Channel exceeds a reader safety limit: " % text_;
    case Case::publisherMustRepublish:
        return QStringLiteral("This Channel uses the historical version 1 format. Ask its "
                              "publisher to republish it.");
    }
    // Each enumerator returns above, so this serves only a value outside the enum. With no default
    // label, a compiler that warns about unhandled enumerators can point at a case added without a
    // sentence.
    return {};
}

bool operator==(const ChannelContractError& a, const ChannelContractError& b) {
    // Cases without a payload hold the same empty text and zeros, so for them equal cases mean
    // equal errors.
    return a.case_ == b.case_ && a.first_ == b.first_ && a.second_ == b.second_ &&
           canonicallyEqual(a.text_, b.text_);
}

} // namespace orrisweave
