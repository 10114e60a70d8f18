#pragma once

#include "core/network/http_message.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <utility>

namespace orrisweave {

// Where a transfer puts the body of its final response, as it streams in.
class HTTPBodySink {
public:
    virtual ~HTTPBodySink() = default;

    // The head of the final response, before any byte of its body. Returns whether to read the
    // body (false ends the transfer at once, returning this head); throws to end the transfer
    // with that error.
    virtual bool begin(const HTTPResponseHead& head) = 0;
    // The next bytes of the body, already decompressed; throws to end the transfer with that
    // error, which then stops reading at once.
    virtual void append(QByteArrayView bytes) = 0;

protected:
    HTTPBodySink() = default;
    HTTPBodySink(const HTTPBodySink&) = default;
    HTTPBodySink& operator=(const HTTPBodySink&) = default;
};

// The most bytes of body a client takes, and the error it reports beyond them.
struct HTTPBodyLimit {
    enum class Failure {
        responseTooLarge,         // ChannelContractError::responseTooLarge(maximumBytes)
        dataLengthExceedsMaximum, // URLError dataLengthExceedsMaximum
    };

    qint64 maximumBytes = 0;
    Failure failure = Failure::dataLengthExceedsMaximum;

    // Throws the limit's error.
    [[noreturn]] void fail() const;
};

// Collects the body in memory, never more than its limit: a declared length above the limit
// fails before any body byte is read, and the first byte beyond the limit fails the transfer,
// whatever length the server declared.
class HTTPMemoryBody final : public HTTPBodySink {
public:
    // Runs on the head before the length test; may throw, or return false to leave the body
    // unread (the transfer then returns with an empty body).
    using HeadCheck = std::function<bool(const HTTPResponseHead&)>;

    explicit HTTPMemoryBody(HTTPBodyLimit limit, HeadCheck check = {});

    bool begin(const HTTPResponseHead& head) override;
    void append(QByteArrayView bytes) override;

    QByteArray takeData() { return std::exchange(data_, {}); }

private:
    HTTPBodyLimit limit_;
    HeadCheck check_;
    QByteArray data_;
};

} // namespace orrisweave
