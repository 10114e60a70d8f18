#pragma once

#include <QString>
#include <exception>

namespace orrisweave {

// The text shown for an error: a DescribedError's description, another exception's message, or
// a fixed sentence for anything else.
QString errorDescription(const std::exception_ptr& error);

// Whether the error is the cancellation of a task.
bool isCancellation(const std::exception_ptr& error);

} // namespace orrisweave
