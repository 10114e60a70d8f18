#include "core/library/installation_library.h"
#include "core/model/task_cancelled_error.h"
#include "core/network/cancellation.h"

#include <utility>

namespace orrisweave {

void ChannelInstallationLibrary::noteSaveFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ReplacedLibraryFileError& replacement) {
        const bool takingUp = takingUp_ && !takingUp_->isReady();
        if (closing_ || replacement.setAsidePath().isEmpty() || takingUp ||
            replacement.setAsidePath() == takenUpSetAside_) {
            return;
        }
        takingUp_.emplace(takeUpReplacedFile(lifetime_, replacement));
    } catch (...) {
        // Any other failure is tried again.
    }
}

QCoro::Task<void>
ChannelInstallationLibrary::takeUpReplacedFile(std::weak_ptr<ChannelInstallationLibrary> alive,
                                               ReplacedLibraryFileError replacement) {
    std::shared_ptr<ChannelInstallationLibrary> library;
    try {
        // Never inside the save's report or the failed commit's settling, which go on after.
        const TaskCancellationHandle uncancellable;
        co_await nextEventLoopTurn(uncancellable);
        QCoro::Task<std::shared_ptr<ChannelInstallationLibrary>> waiting =
            whenNoCommitInFlight(alive, uncancellable);
        library = co_await std::move(waiting);
    } catch (const TaskCancelledError&) {
        co_return;
    }
    library->takenUpSetAside_ = replacement.setAsidePath();
    std::exception_ptr failure;
    try {
        library->writer_->discardUnwritten(std::make_exception_ptr(replacement));
        // Read as a start reads it, with every manifest checked.
        library->loadStoredFile(ContentLoading::immediate);
        library->writeStatus_ = {};
    } catch (...) {
        failure = std::current_exception();
        // The state in memory is this reader's view, which must not go over the other file.
        library->writer_->refuseWrites(failure);
    }
    if (library->writeStatusDidChange_) {
        library->writeStatusDidChange_();
    }
    if (library->fileTakenUp_) {
        library->fileTakenUp_(replacement, failure);
    }
}

} // namespace orrisweave
