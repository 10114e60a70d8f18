#include "core/library/installation_file_writer.h"

#include <QtGlobal>
#include <utility>

namespace orrisweave {

namespace {

void logFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        qWarning("The Channels file could not be written: %s", error.what());
    } catch (...) {
        qWarning("The Channels file could not be written.");
    }
}

} // namespace

InstallationFileWriter::InstallationFileWriter(ChannelInstallationStorage& storage,
                                               std::chrono::milliseconds gatherDelay)
    : storage_(storage), gatherDelay_(gatherDelay) {}

InstallationFileWriter::~InstallationFileWriter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void InstallationFileWriter::writeBehind(std::shared_ptr<const InstallationFile> file) {
    {
        const std::lock_guard lock(mutex_);
        waiting_ = std::move(file);
        if (!thread_.joinable()) {
            startThread();
        }
    }
    changed_.notify_all();
}

void InstallationFileWriter::flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !writing_; });
    std::shared_ptr<const InstallationFile> file = std::move(waiting_);
    waiting_.reset();
    if (!file) {
        file = std::move(failed_);
        failed_.reset();
    }
    if (!file) {
        return;
    }
    write(lock, std::move(file));
    changed_.notify_all();
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

std::shared_ptr<const InstallationFile> InstallationFileWriter::takeBack() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !writing_; });
    std::shared_ptr<const InstallationFile> file = waiting_ ? std::move(waiting_) : failed_;
    waiting_.reset();
    failed_.reset();
    failure_ = nullptr;
    return file;
}

bool InstallationFileWriter::hasUnwrittenChanges() {
    const std::lock_guard lock(mutex_);
    return waiting_ || writing_ || failed_ || commit_;
}

InstallationFileWriter::CommitTicket
InstallationFileWriter::commit(std::shared_ptr<const InstallationFile> file) {
    CommitTicket ticket;
    {
        const std::lock_guard lock(mutex_);
        Q_ASSERT(!commit_);
        ticket.replacedUnwritten = waiting_ || writing_ || failed_;
        waiting_.reset();
        failed_.reset();
        failure_ = nullptr;
        commit_ = std::move(file);
        commitPromise_ = std::make_shared<QPromise<std::exception_ptr>>();
        commitPromise_->start();
        ticket.written = commitPromise_->future();
        holding_ = true;
        if (!thread_.joinable()) {
            startThread();
        }
    }
    changed_.notify_all();
    return ticket;
}

void InstallationFileWriter::release() {
    {
        const std::lock_guard lock(mutex_);
        holding_ = false;
    }
    changed_.notify_all();
}

void InstallationFileWriter::startThread() {
    thread_ = std::thread([this] { run(); });
}

void InstallationFileWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return commit_ || (waiting_ && !holding_) || stopping_; });
        if (commit_) {
            writeCommit(lock);
            continue;
        }
        if (!waiting_ || holding_) {
            return; // stopping; a held copy lacks a commit's change and is never written
        }
        // Later copies replace this one meanwhile; the delay counts from the first.
        changed_.wait_for(lock, gatherDelay_, [this] { return stopping_ || !waiting_; });
        if (!waiting_ || holding_) {
            continue; // taken back, written by a flush, or replaced by a commit
        }
        std::shared_ptr<const InstallationFile> file = std::move(waiting_);
        waiting_.reset();
        write(lock, std::move(file));
        changed_.notify_all();
    }
}

std::exception_ptr InstallationFileWriter::save(std::unique_lock<std::mutex>& lock,
                                                const InstallationFile& file) {
    writing_ = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
        storage_.save(file.encodedData());
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    writing_ = false;
    return failure;
}

void InstallationFileWriter::write(std::unique_lock<std::mutex>& lock,
                                   std::shared_ptr<const InstallationFile> file) {
    const std::exception_ptr failure = save(lock, *file);
    failure_ = failure;
    if (failure) {
        logFailure(failure);
        // A newer copy that waits, or a commit, supersedes this one; otherwise it is written
        // again later.
        failed_ = waiting_ || holding_ ? nullptr : std::move(file);
    } else {
        failed_.reset();
    }
}

void InstallationFileWriter::writeCommit(std::unique_lock<std::mutex>& lock) {
    std::shared_ptr<const InstallationFile> file = std::move(commit_);
    commit_.reset();
    const std::shared_ptr<QPromise<std::exception_ptr>> promise = std::move(commitPromise_);
    commitPromise_.reset();
    promise->addResult(save(lock, *file));
    promise->finish();
    changed_.notify_all();
}

} // namespace orrisweave
