#pragma once

#include "core/network/cancellation.h"
#include "core/network/search_client.h"

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace orrisweave::test_support {

// A search client whose pages the test hands out one call at a time. It records every call and
// answers only when told, even after the call was cancelled, so that late answers can be tried.
class ScriptedSearchClient final : public ChannelSearchClient {
public:
    struct Call {
        ChannelURL endpoint;
        QString query;
        std::optional<QString> continuation;
        TaskCancellationHandle cancellation;
        std::optional<ChannelSearchPage> page{};
        std::exception_ptr failure{};
        TaskWakeup answered{};
    };

    QCoro::Task<ChannelSearchPage> fetchPage(ChannelURL endpoint, QString query,
                                             std::optional<QString> continuation,
                                             TaskCancellationHandle cancellation) override {
        auto call = std::make_shared<Call>(Call{std::move(endpoint), std::move(query),
                                                std::move(continuation), std::move(cancellation)});
        calls.push_back(call);
        co_await call->answered.wait(nullptr);
        if (call->failure) {
            std::rethrow_exception(call->failure);
        }
        co_return *call->page;
    }

    void answer(std::size_t index, ChannelSearchPage page) {
        calls.at(index)->page = std::move(page);
        calls.at(index)->answered.wake();
    }
    template <typename Error> void fail(std::size_t index, Error error) {
        calls.at(index)->failure = std::make_exception_ptr(std::move(error));
        calls.at(index)->answered.wake();
    }

    // Ends the calls still waiting, as a transport that goes away would.
    void interruptPendingCalls() {
        for (const auto& call : calls) {
            call->answered.interrupt();
        }
    }

    std::vector<std::shared_ptr<Call>> calls;
};

} // namespace orrisweave::test_support
