#pragma once

// How tests expect contract errors: the one place that catches them.

#include "core/model/contract_error.h"

#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace orrisweave::test_support {

// The ChannelContractError that `operation` throws; none when it returns. Other errors pass on.
template <typename Operation> std::optional<ChannelContractError> failureOf(Operation&& operation) {
    try {
        operation();
    } catch (const ChannelContractError& error) {
        return error;
    }
    return std::nullopt;
}

// Runs `operation` and expects exactly `expected`.
inline void expectContractError(const std::function<void()>& operation,
                                const ChannelContractError& expected) {
    const std::optional<ChannelContractError> failure = failureOf(operation);
    if (!failure) {
        ADD_FAILURE() << "no error, expected: " << expected.what();
        return;
    }
    EXPECT_EQ(*failure, expected) << "got: " << failure->what()
                                  << "\nexpected: " << expected.what();
}

inline void expectInvalidManifest(const std::function<void()>& operation, const QString& message) {
    expectContractError(operation, ChannelContractError::invalidManifest(message));
}

} // namespace orrisweave::test_support
