/*
 * Recovers the type of a stored exception by rethrowing it and letting the catch clauses pick the
 * answer, so both functions need a non-null pointer.
 */
#include "app/management/error_description.h"

#include "core/model/described_error.h"
#include "core/model/task_cancelled_error.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

QString errorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError& described) {
        return described.errorDescription();
    } catch (const std::exception& other) {
        // The message is decoded as UTF-8; bytes in another encoding would come out garbled.
        return QString::fromUtf8(other.what());
    } catch (...) {
        return u"The operation couldn’t be completed."_s;
    }
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace orrisweave
