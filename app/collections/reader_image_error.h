#pragma once

#include "core/model/described_error.h"

namespace orrisweave {

// Why a published image was refused after its transfer succeeded. The image views do not tell
// these apart; the descriptions are for logs.
class ReaderImageError final : public DescribedError {
public:
    enum class Case {
        response,    // not a usable image response (status, MIME type)
        tooLarge,    // the body is larger than the limit
        dimensions,  // the image's pixel size is not acceptable
        undecodable, // the bytes are not an image the reader decodes
    };

    explicit ReaderImageError(Case errorCase) : case_(errorCase) {}

    Case errorCase() const { return case_; }

    QString errorDescription() const override;

    friend bool operator==(const ReaderImageError&, const ReaderImageError&) = default;

private:
    Case case_;
};

} // namespace orrisweave
