#pragma once

#include "core/library/installation_library.h"
#include "core/network/cancellation.h"
#include "core/network/channel_http_client.h"
#include "core/network/url_session_channel_http_client.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstddef>
#include <exception>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace orrisweave::test_support {

// The real HTTPS transport with a gate behind it: while responses are held, each fetch waits,
// once its response has arrived, until the test releases it, so that a test decides in which
// order overlapping operations see their responses.
class GatedHTTPClient final : public ChannelHTTPClient {
public:
    explicit GatedHTTPClient(std::shared_ptr<ChannelHTTPClient> transport)
        : transport_(std::move(transport)) {}

    void holdResponses() { holding_ = true; }
    // Responses that have arrived and wait, in order of arrival.
    std::size_t heldCount() const { return held_.size(); }
    void release(std::size_t index) { held_.at(index).wake(); }
    // Ends every wait with TaskCancelledError, so that no fetch outlives the test.
    void interruptAll() {
        for (TaskWakeup& gate : held_) {
            gate.interrupt();
        }
    }

    QCoro::Task<ChannelHTTPResponse> fetch(ChannelHTTPRequest request,
                                           TaskCancellationHandle cancellation) override {
        const std::shared_ptr<ChannelHTTPClient> transport = transport_;
        ChannelHTTPResponse response = co_await transport->fetch(std::move(request), cancellation);
        if (holding_) {
            TaskWakeup gate;
            held_.push_back(gate);
            co_await gate.wait(cancellation);
        }
        co_return response;
    }

private:
    std::shared_ptr<ChannelHTTPClient> transport_;
    bool holding_ = false;
    std::vector<TaskWakeup> held_;
};

// A task started now and left running on the event loop, for tests that run several at once.
template <typename T> class StartedTask {
public:
    explicit StartedTask(QCoro::Task<T> task) : run_(std::make_shared<detail::TaskRun<T>>()) {
        detail::driveTask<T>(std::move(task), run_);
    }

    bool finished() const { return run_->finished; }
    // Waits for the end and returns the value or rethrows the error.
    T result() {
        if (!spinEventLoopUntil([this] { return finished(); }, std::chrono::seconds(30))) {
            throw TaskTimedOut();
        }
        if (run_->error) {
            std::rethrow_exception(run_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*run_->value);
        }
    }

private:
    std::shared_ptr<detail::TaskRun<T>> run_;
};

template <typename Error, typename T> std::optional<Error> startedErrorOf(StartedTask<T>& task) {
    try {
        task.result();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
        return std::nullopt;
    }
    return std::nullopt;
}

// The error of type Error that the task ends with; fails the test when it ends otherwise.
template <typename Error, typename T> std::optional<Error> taskErrorOf(QCoro::Task<T> task) {
    StartedTask<T> started(std::move(task));
    return startedErrorOf<Error>(started);
}

// A started task whose response has arrived and waits for `client->release(response)`.
template <typename T> struct HeldTask {
    StartedTask<T> task;
    std::size_t response;
};

inline TestHTTPResponse manifestResponse(const QByteArray& body) {
    TestHTTPResponse response = TestHTTPResponse::withBody(200, body);
    response.withHeader("Content-Type", manifestContentType.toUtf8());
    return response;
}

// A library over storage in memory, fetching from the HTTPS test server through a gated client,
// with a clock that stands still unless the test moves it.
class LibraryNetworkTest : public ::testing::Test {
protected:
    void TearDown() override {
        client->interruptAll();
        spinEventLoopUntil([] { return false; }, std::chrono::milliseconds(10));
    }

    void open() {
        library = std::make_unique<ChannelInstallationLibrary>(
            std::make_unique<MemoryStorage>(contents), client, ChannelManifestDecoder(),
            [this] { return now; });
        library->setMembershipDidChange([this] { ++membershipChanges; });
    }
    void open(const InstallationFile& file) {
        contents->bytes = file.encodedData();
        open();
    }

    // Serves the manifest at `path` with its content type and the extra headers.
    void serve(const QByteArray& path, const TestManifest& manifest,
               const TestHeaderList& headers = {}) {
        TestHTTPResponse response = manifestResponse(manifest.bytes());
        for (const auto& [name, value] : headers) {
            response.withHeader(name, value);
        }
        server.route(path, response);
    }

    ChannelURL address(QStringView path) const { return server.url(path); }

    // Starts the task with responses held and waits until its response has arrived.
    template <typename T> HeldTask<T> startHeld(QCoro::Task<T> task) {
        client->holdResponses();
        const std::size_t response = client->heldCount();
        StartedTask<T> started(std::move(task));
        if (!spinEventLoopUntil([&] { return client->heldCount() > response; })) {
            ADD_FAILURE() << "no response arrived";
        }
        return {std::move(started), response};
    }

    ChannelInstallationResult install(QStringView path) {
        return runTask(library->installChannel(address(path)), std::chrono::seconds(30));
    }

    HTTPSTestServer server;
    std::shared_ptr<GatedHTTPClient> client =
        std::make_shared<GatedHTTPClient>(std::make_shared<URLSessionChannelHTTPClient>(
            server.clientConfiguration(), ChannelClientLimits::standard()));
    std::shared_ptr<MemoryStorage::Contents> contents = std::make_shared<MemoryStorage::Contents>();
    Instant now = Instant::fromSecondsSince1970(1'700'000'000);
    int membershipChanges = 0;
    std::unique_ptr<ChannelInstallationLibrary> library;
};

} // namespace orrisweave::test_support
