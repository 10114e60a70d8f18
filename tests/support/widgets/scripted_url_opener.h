#pragma once

#include "app/shell/reader_url_opener.h"
#include "core/network/cancellation.h"

#include <QList>
#include <exception>
#include <memory>

namespace orrisweave::test_support {

// An opener whose openings wait until the test ends them, with success or with a failure, so a
// test can act while an opening is under way.
class ScriptedURLOpener final : public ReaderURLOpener {
public:
    struct Call {
        ChannelURL url;
        TaskWakeup answered;
        std::exception_ptr failure;
    };

    QCoro::Task<void> open(ChannelURL url) override {
        auto call = std::make_shared<Call>(Call{std::move(url), {}, {}});
        calls.append(call);
        co_await call->answered.wait(nullptr);
        if (call->failure) {
            std::rethrow_exception(call->failure);
        }
    }

    void succeed(qsizetype index) { calls.at(index)->answered.wake(); }
    void fail(qsizetype index, std::exception_ptr failure) {
        calls.at(index)->failure = std::move(failure);
        calls.at(index)->answered.wake();
    }

    QList<std::shared_ptr<Call>> calls;
};

} // namespace orrisweave::test_support
