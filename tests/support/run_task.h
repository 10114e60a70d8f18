#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace orrisweave::test_support {

// Thrown by runTask when the task has not finished within its time limit.
class TaskTimedOut : public std::runtime_error {
public:
    TaskTimedOut() : std::runtime_error("the task did not finish in time") {}
};

namespace detail {

template <typename T> struct TaskRun {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool finished = false;
    QEventLoop* loop = nullptr;
};

// Holds the task and the shared record by value, so that a task that outlives a timed-out run
// touches nothing on runTask's stack.
template <typename T>
QCoro::Task<void> driveTask(QCoro::Task<T> task, std::shared_ptr<TaskRun<T>> run) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            run->value.emplace(co_await task);
        }
    } catch (...) {
        run->error = std::current_exception();
    }
    run->finished = true;
    if (run->loop != nullptr) {
        run->loop->quit();
    }
}

} // namespace detail

// Runs the task to completion by spinning an event loop: returns its value, or rethrows what it
// threw, or throws TaskTimedOut after `timeout`. A task that is already finished is not waited on.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto run = std::make_shared<detail::TaskRun<T>>();
    detail::driveTask<T>(std::move(task), run);
    if (!run->finished) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(timeout);
        run->loop = &loop;
        loop.exec();
        run->loop = nullptr;
        if (!run->finished) {
            throw TaskTimedOut();
        }
    }
    if (run->error) {
        std::rethrow_exception(run->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*run->value);
    }
}

// Processes events until `condition` holds or `timeout` has passed; returns the condition.
bool spinEventLoopUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace orrisweave::test_support
