/*
 * Turns a decoding failure, held as a kind, a JSON path and a detail, into one readable sentence.
 */
#include "core/model/json_decoding_error.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

JSONDecodingError::JSONDecodingError(Kind kind, QString path, QString detail)
    : kind_(kind), path_(std::move(path)), detail_(std::move(detail)) {}

QString JSONDecodingError::errorDescription() const {
    const QString prefix = u"The data could not be read: "_s;
    switch (kind_) {
    case Kind::keyNotFound:
        return prefix + path_ + u" is missing."_s;
    case Kind::valueNotFound:
        return prefix + path_ + u" is null."_s;
    case Kind::typeMismatch:
        return prefix + path_ + u" must be "_s + detail_ + u"."_s;
    case Kind::dataCorrupted:
        break;
    }
    // dataCorrupted breaks out to here: path $.id with detail "a UUID" ends as "$.id is not valid:
    // a UUID."
    return prefix + path_ + u" is not valid: "_s + detail_ + u"."_s;
}

} // namespace orrisweave
