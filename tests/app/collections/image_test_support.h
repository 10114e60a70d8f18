#pragma once

#include "app/collections/reader_image_error.h"
#include "app/collections/reader_image_loading.h"
#include "app/collections/reader_image_transport.h"
#include "core/network/cancellation.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orrisweave::test_support {

// `size` of one colour in `format` ("png", "jpeg", "webp", "bmp", ...), written by Qt.
inline QByteArray encodedImage(
    QSize size, const char* format, QImage::Format pixels = QImage::Format_RGB32,
    QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone) {
    QImage image(size, pixels);
    // A new QImage holds uninitialised pixels, so this fill is what makes the encoded picture the
    // same in each run.
    image.fill(QColor(40, 120, 200));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transformation);
    // Throwing stops a test whose format Qt cannot write, instead of handing on an empty or
    // partial array as if it were an image.
    if (!writer.write(image)) {
        throw std::runtime_error("the test image could not be written");
    }
    return buffer.data();
}

// A transport whose fetches wait until the test answers them, in the order they began.
class ScriptedImageTransport final : public ReaderImageTransport {
public:
    // Shared by the suspended coroutine and the list, so the record lasts as long as either of
    // them needs it.
    struct Fetch {
        ChannelURL url;
        TaskCancellationHandle cancellation;
        TaskWakeup answered;
        QByteArray data;
        std::exception_ptr failure;
    };

    QCoro::Task<QByteArray> fetchImageData(ChannelURL url, ReaderImageLimits limits,
                                           TaskCancellationHandle cancellation) override {
        lastLimits = limits;
        auto fetch = std::make_shared<Fetch>(Fetch{url, cancellation, {}, {}, {}});
        fetches.append(fetch);
        co_await fetch->answered.wait(cancellation);
        // Looked at after the wait, so what the test stored before waking decides the outcome; a
        // failure wins over data.
        if (fetch->failure) {
            std::rethrow_exception(fetch->failure);
        }
        co_return QByteArray(fetch->data); // QCoro moves from an lvalue it returns
    }

    void answer(qsizetype index, QByteArray data) {
        // Stored before the wake, because the coroutine reads the record once it resumes.
        fetches.at(index)->data = std::move(data);
        fetches.at(index)->answered.wake();
    }

    void fail(qsizetype index, std::exception_ptr failure) {
        fetches.at(index)->failure = std::move(failure);
        fetches.at(index)->answered.wake();
    }

    QList<std::shared_ptr<Fetch>> fetches;
    // Empty until the first fetch begins, then the limits of the latest one.
    std::optional<ReaderImageLimits> lastLimits;
};

// A loader whose loads wait until the test answers them; it records every call.
class ScriptedImageLoader final : public ReaderImageLoading {
public:
    struct Call {
        ChannelURL url;
        int pixelSize;
        TaskCancellationHandle cancellation;
        TaskWakeup answered;
        // Left empty, it makes the load throw `undecodable`, which is why `fail` below has nothing
        // to store.
        std::optional<QPixmap> image;
    };

    QCoro::Task<QPixmap> load(ChannelURL url, int pixelSize,
                              TaskCancellationHandle cancellation) override {
        auto call = std::make_shared<Call>(Call{url, pixelSize, cancellation, {}, {}});
        calls.append(call);
        co_await call->answered.wait(cancellation);
        if (!call->image) {
            throw ReaderImageError(ReaderImageError::Case::undecodable);
        }
        co_return QPixmap(*call->image); // QCoro moves from an lvalue it returns
    }

    void succeed(qsizetype index, QPixmap image) {
        calls.at(index)->image = std::move(image);
        calls.at(index)->answered.wake();
    }

    void fail(qsizetype index) { calls.at(index)->answered.wake(); }

    QList<std::shared_ptr<Call>> calls;
};

} // namespace orrisweave::test_support
