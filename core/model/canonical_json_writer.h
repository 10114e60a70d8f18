#pragma once

#include "core/model/described_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace orrisweave {

// A value the writer cannot put into JSON (a number that is not finite).
class JSONEncodingError final : public DescribedError {
public:
    explicit JSONEncodingError(QString reason) : reason_(std::move(reason)) {}
    QString errorDescription() const override {
        return u"The value cannot be written as JSON: " + reason_;
    }

private:
    QString reason_;
};

// Writes one JSON value as canonical bytes: members of every object sorted by key in Unicode
// scalar order, no whitespace, "/" escaped as "\/", other escapes minimal (quote, backslash,
// control characters), texts in their NFC form so that canonically equal texts give equal bytes,
// doubles in their shortest round-trip form. Equal input always gives equal bytes, which is what
// content fingerprints hash.
//
// Build the value with the begin/end, key and scalar calls, then take() the bytes. Calls that break
// the nesting (a value in an object without a key, a key outside an object, an unbalanced end, a
// key given twice in one object, a second top-level value) throw std::logic_error: they are
// programming faults. A single-threaded object.
class CanonicalJSONWriter {
public:
    CanonicalJSONWriter();

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The key of the next member of the innermost object.
    void key(QStringView name);

    void string(QStringView text);
    // Throws JSONEncodingError for NaN and infinities.
    void number(double value);
    void integer(std::int64_t value);
    void boolean(bool value);
    void null();

    // The bytes of the finished top-level value; the writer is empty again afterwards.
    QByteArray take();

    // The canonical bytes of any value with an `encode(CanonicalJSONWriter&)` member.
    template <typename T> static QByteArray encode(const T& value) {
        CanonicalJSONWriter writer;
        value.encode(writer);
        return writer.take();
    }

private:
    struct Member {
        QByteArray key; // NFC, UTF-8
        QByteArray value;
    };
    struct Frame {
        bool isObject = false;
        bool hasKey = false;
        QByteArray pendingKey;
        QByteArray out; // array: the elements written so far
        std::vector<Member> members;
    };

    void checkValueAllowed() const;
    QByteArray& valueTarget();
    void valueWritten();
    void writeScalar(QByteArrayView bytes);

    std::vector<Frame> frames_;
    QByteArray root_;
    QByteArray scratch_;
    bool rootWritten_ = false;
};

} // namespace orrisweave
