#pragma once

#include <QByteArray>
#include <optional>

namespace orrisweave::test_support {

// Sets an environment variable (or unsets it, for none) for the life of the object, and then
// puts back what was there before.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, std::optional<QByteArray> value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> saved_;
};

} // namespace orrisweave::test_support
