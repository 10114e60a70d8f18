/*
 * Changes an environment variable on construction and restores its saved state on destruction,
 * keeping unset apart from empty.
 */
#include "tests/support/scoped_environment.h"

#include <QtGlobal>
#include <utility>

namespace orrisweave::test_support {

namespace {

void setVariable(const char* name, const std::optional<QByteArray>& value) {
    if (value) {
        qputenv(name, *value);
    } else {
        qunsetenv(name);
    }
}

} // namespace

// Only the name's pointer is kept, so the string must outlive the object. The old value is saved
// before the new one is set.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char* name,
                                                     std::optional<QByteArray> value)
    : name_(name), saved_(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                          : std::nullopt) {
    setVariable(name_, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    setVariable(name_, saved_);
}

} // namespace orrisweave::test_support
