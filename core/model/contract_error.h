#pragma once

#include "core/model/described_error.h"

#include <QString>
#include <cstdint>

namespace orrisweave {

// A broken contract between a publisher and the reader. Every layer hands it up unchanged, so the
// message a user sees is the one built where the check failed.
class ChannelContractError final : public DescribedError {
public:
    enum class Case {
        responseTooLarge,
        nestingTooDeep,
        malformedJSON,
        invalidManifest,
        invalidContentType,
        unsupportedSchemaVersion,
        contentTypeSchemaMismatch,
        unsafeURL,
        resourceLimitExceeded,
        publisherMustRepublish,
    };

    static ChannelContractError responseTooLarge(std::int64_t maximumBytes);
    static ChannelContractError nestingTooDeep(std::int64_t maximumDepth);
    static ChannelContractError malformedJSON(QString message);
    static ChannelContractError invalidManifest(QString message);
    static ChannelContractError invalidContentType(QString contentType);
    static ChannelContractError unsupportedSchemaVersion(std::int64_t version);
    static ChannelContractError contentTypeSchemaMismatch(std::int64_t contentTypeVersion,
                                                          std::int64_t manifestVersion);
    static ChannelContractError unsafeURL(QString address);
    static ChannelContractError resourceLimitExceeded(QString limit);
    static ChannelContractError publisherMustRepublish();

    Case errorCase() const { return case_; }
    // The text payload (malformedJSON, invalidManifest, invalidContentType, unsafeURL,
    // resourceLimitExceeded); empty for the other cases.
    const QString& text() const { return text_; }
    // The first integer payload: maximumBytes, maximumDepth, the unsupported version or
    // contentTypeVersion; 0 for the other cases.
    std::int64_t number() const { return first_; }
    // manifestVersion of contentTypeSchemaMismatch; 0 for the other cases.
    std::int64_t secondNumber() const { return second_; }

    QString errorDescription() const override;

    friend bool operator==(const ChannelContractError& a, const ChannelContractError& b);

private:
    ChannelContractError(Case errorCase, QString text, std::int64_t first, std::int64_t second);

    Case case_;
    QString text_;
    std::int64_t first_ = 0;
    std::int64_t second_ = 0;
};

} // namespace orrisweave
