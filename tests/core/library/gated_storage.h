#pragma once

#include "core/library/installation_storage.h"

#include <QByteArray>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace orrisweave::test_support {

inline constexpr auto gatePatience = std::chrono::seconds(30);

// Storage in memory whose saves can be held at the door until the test lets them through, and
// that tells on which thread each save ran. Safe to use from the library's writer thread.
class GatedStorage final : public ChannelInstallationStorage {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<QByteArray> bytes;
        int saves = 0;
        int savesOnTestThread = 0;
        bool closed = false;
        bool failing = false;
        // A save is waiting at the closed gate.
        bool held = false;
        std::thread::id testThread = std::this_thread::get_id();

        void setClosed(bool value) {
            {
                const std::lock_guard lock(mutex);
                closed = value;
            }
            changed.notify_all();
        }
        // Waits until a save waits at the gate; false when none came.
        bool waitUntilHeld() {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, gatePatience, [this] { return held; });
        }
        // Waits until `count` saves were made; false when they were not.
        bool waitForSaves(int count) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, gatePatience, [&] { return saves >= count; });
        }
        template <typename T> T read(T Gate::*member) {
            const std::lock_guard lock(mutex);
            return this->*member;
        }
    };

    explicit GatedStorage(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}

    std::optional<QByteArray> load() const override { return gate_->read(&Gate::bytes); }
    void save(const QByteArray& bytes) override {
        std::unique_lock lock(gate_->mutex);
        if (std::this_thread::get_id() == gate_->testThread) {
            ++gate_->savesOnTestThread;
        } else {
            gate_->held = true;
            gate_->changed.notify_all();
            gate_->changed.wait_for(lock, gatePatience, [this] { return !gate_->closed; });
            gate_->held = false;
        }
        ++gate_->saves;
        gate_->changed.notify_all();
        if (gate_->failing) {
            throw std::runtime_error("the disk is full");
        }
        gate_->bytes = bytes;
    }

private:
    std::shared_ptr<Gate> gate_;
};

} // namespace orrisweave::test_support
