#pragma once

#include "core/model/described_error.h"

#include <QString>

namespace orrisweave {

// A JSON document that is well-formed text but not the shape a reader expects: a member missing
// or null where a value is required, a value of the wrong type, or a value that does not read
// (a UUID that is not one, a document that is not JSON). Carries the JSON path of the value.
class JSONDecodingError final : public DescribedError {
public:
    enum class Kind {
        keyNotFound,   // a required member is missing
        valueNotFound, // a required member is null
        typeMismatch,  // a value of another JSON type
        dataCorrupted, // a value of the right type that does not read, or text that is not JSON
    };

    // `detail` says what was expected ("a string", "a UUID") or, for text that is not JSON, what
    // the syntax checker found.
    JSONDecodingError(Kind kind, QString path, QString detail = {});

    Kind kind() const { return kind_; }
    // "$" for the document, then ".key" and "[index]" steps.
    const QString& path() const { return path_; }
    const QString& detail() const { return detail_; }

    QString errorDescription() const override;

    friend bool operator==(const JSONDecodingError& a, const JSONDecodingError& b) {
        return a.kind_ == b.kind_ && a.path_ == b.path_ && a.detail_ == b.detail_;
    }

private:
    Kind kind_;
    QString path_;
    QString detail_;
};

} // namespace orrisweave
