#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace orrisweave {

// Base of every error the core throws: a typed value with a fixed English description that the
// window may show as it is. `what()` returns the same text in UTF-8 for logs and test output.
class DescribedError : public std::exception {
public:
    virtual QString errorDescription() const = 0;
    virtual std::optional<QString> recoverySuggestion() const { return std::nullopt; }
    const char* what() const noexcept override;

protected:
    DescribedError() = default;
    DescribedError(const DescribedError&) = default;
    DescribedError& operator=(const DescribedError&) = default;

private:
    mutable std::string utf8Description_;
};

} // namespace orrisweave
