#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace orrisweave {

// What a list (the sidebar, the posts of a Publication) hands over when the user chooses a row:
// the chosen interface is built, the chosen article loaded. A click or Return hands its row over
// at once. A key moves the list at once, so that its row is spoken with the key, and hands it
// over once the keys have rested, before the work holds up the event loop; a later key replaces
// the waiting hand-over.
//
// A key's hand-over never lands on a selection made after the key: the list makes every
// selection of its own through selectElsewhere or followSource, which end the waiting hand-over
// when something was selected since, and the hand-over looks once more right before it runs. A
// source that tells its selection again without having made one (the channel manager at the end
// of a refresh) counts its selections: a telling without a new selection leaves the key's row
// selected and its hand-over waiting. Main thread only.
template <typename Choice> class ReaderSelectionHandOver final {
public:
    // Long enough for a screen reader to read the row it was told about, and for a second key
    // pressed in quick succession to replace the first's hand-over.
    static constexpr std::chrono::milliseconds settleTime{150};

    using HandOver = std::function<void(const Choice&)>;
    // What the list's selection follows.
    struct Source {
        // How many selections the source has made.
        std::function<std::uint64_t()> selectionsMade;
        // Puts the list on the source's selection (through followSource).
        std::function<void()> follow;
    };

    explicit ReaderSelectionHandOver(HandOver handOver, std::optional<Source> source = {})
        : handOver_(std::move(handOver)), source_(std::move(source)) {
        timer_.setSingleShot(true);
        timer_.setInterval(settleTime);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { handOverNow(); });
    }
    ReaderSelectionHandOver(const ReaderSelectionHandOver&) = delete;
    ReaderSelectionHandOver& operator=(const ReaderSelectionHandOver&) = delete;

    // A key moved the list to `choice`: it is handed over once the keys have rested. Ignored
    // while the list makes a selection of its own.
    void moved(Choice choice) {
        if (selecting_ != 0) {
            return;
        }
        pending_ = std::move(choice);
        movedAt_ = selectionsMade();
        timer_.start();
    }
    // The user chose `choice` outright: it is handed over now, in place of a waiting one.
    void chose(const Choice& choice) {
        cancel();
        handOver_(choice);
    }
    // Hands the waiting choice over without waiting for the keys to rest (a click that made it).
    void handOverNow() {
        timer_.stop();
        // Taken out first: the hand-over selects, and may be moved again from there.
        std::optional<Choice> choice = std::exchange(pending_, std::nullopt);
        if (!choice) {
            return;
        }
        // A selection made since the key without being told (one of what was selected already)
        // still wins over the key.
        if (selectionsMade() != movedAt_) {
            if (source_ && source_->follow) {
                source_->follow();
            }
            return;
        }
        handOver_(*choice);
    }
    // The user's move left nothing to hand over; a waiting hand-over ends.
    void cancel() {
        timer_.stop();
        pending_.reset();
    }
    // A selection made elsewhere: the waiting hand-over ends, and `select` puts the list on it.
    void selectElsewhere(const std::function<void()>& select) {
        cancel();
        const Selecting selecting(*this);
        select();
    }
    // The source told its selection. When it has made none since the key, the key's move
    // stands and `show` is given the waiting choice; otherwise the waiting hand-over ends and
    // `show` is given none, for the source's own selection. `show` answers whether the list has
    // a row for what it was given: a waiting choice whose row has gone is not handed over, and
    // the list shows the source's selection instead.
    void followSource(const std::function<bool(const Choice*)>& show) {
        if (pending_ && selectionsMade() != movedAt_) {
            cancel();
        }
        const Selecting selecting(*this);
        if (pending_ && show(&*pending_)) {
            return;
        }
        cancel();
        show(nullptr);
    }
    // Whether the list is making a selection of its own; its selection changes are not the
    // user's then.
    bool isSelecting() const { return selecting_ != 0; }
    bool isPending() const { return pending_.has_value(); }
    // How long the keys rest before a hand-over; settleTime unless changed.
    void setRestTime(std::chrono::milliseconds rest) { timer_.setInterval(rest); }

private:
    class Selecting {
    public:
        explicit Selecting(ReaderSelectionHandOver& owner) : owner_(owner) { ++owner_.selecting_; }
        ~Selecting() { --owner_.selecting_; }
        Selecting(const Selecting&) = delete;
        Selecting& operator=(const Selecting&) = delete;

    private:
        ReaderSelectionHandOver& owner_;
    };

    std::uint64_t selectionsMade() const {
        return source_ && source_->selectionsMade ? source_->selectionsMade() : 0;
    }

    HandOver handOver_;
    std::optional<Source> source_;
    QTimer timer_;
    std::optional<Choice> pending_;
    std::uint64_t movedAt_ = 0;
    int selecting_ = 0;
};

} // namespace orrisweave
