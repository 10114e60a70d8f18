#pragma once

#include "core/model/described_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstddef>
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

    // The same for a key given as UTF-8 bytes (in any normalisation form).
    void keyUTF8(QByteArrayView name);

    void string(QStringView text);
    // The same for a text given as UTF-8 bytes (in any normalisation form).
    void stringUTF8(QByteArrayView text);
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
    // One member of an open object: its canonical key in keys_, and where its escaped key, ":" and
    // value sit in out_ (without the comma before it).
    struct Member {
        qsizetype keyStart;
        qsizetype keySize;
        qsizetype start;
        qsizetype end;
    };
    struct Frame {
        bool isObject = false;
        bool hasKey = false;
        std::size_t firstMember = 0; // object: its first entry in members_
        qsizetype keysStart = 0;     // object: where its keys begin in keys_
        qsizetype contentStart = 0;  // where its content begins in out_, after the bracket
        std::size_t count = 0;       // array: elements written so far
    };

    void checkValueAllowed() const;
    void beforeValue();
    void afterValue();
    void writeKey(qsizetype keyStart);
    void writeScalar(QByteArrayView bytes);
    QByteArrayView keyOf(const Member& member) const;
    // Writes the members of the innermost object in key order; they were written as they came.
    void sortMembers(const Frame& frame);

    // Everything is written into one buffer, in order; an object's members are put in key order
    // when it ends, which most objects already are.
    QByteArray out_;
    QByteArray keys_;
    std::vector<Member> members_;
    std::vector<Frame> frames_;
    QByteArray scratch_;
    bool rootWritten_ = false;
};

} // namespace orrisweave
