/*
 * Loads the saved library once, installs the saved addresses that loading returns, and starts
 * membership sync on request. start runs load, which hands those addresses to
 * migrateSavedAddresses; startMembershipSync is separate and may be called again once an earlier
 * start has ended. Each of these runs as a coroutine whose task is kept in an optional of its own.
 * The bootstrap, the manager or the window may be destroyed during a wait, so the coroutines hold
 * guarded pointers and test them after resuming.
 */
#include "app/management/channel_application_bootstrap.h"

#include "app/management/bundled_starter_channels.h"
#include "app/management/error_alert.h"
#include "app/management/error_description.h"
#include "app/management/installation_library_factory.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>
#include <coroutine>
#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Waits until the alert's sheet has been dismissed. The coroutine goes on from the event loop,
// not from inside the window's dismissal.
class AlertDismissal {
public:
    // The handler shares the state, so it may be called after this object is gone. Taking the
    // waiter out with exchange leaves none for a second call, so the coroutine is resumed at most
    // once. Which button was pressed is ignored.
    std::function<void(int)> answerHandler() const {
        return [state = state_](int) {
            state->dismissed = true;
            if (const std::coroutine_handle<> waiter = std::exchange(state->waiter, {})) {
                QTimer::singleShot(0, QCoreApplication::instance(), [waiter] { waiter.resume(); });
            }
        };
    }

    // An answer given while the alert is still being presented is seen here, and the coroutine
    // goes on without suspending.
    bool await_ready() const noexcept { return state_->dismissed; }
    void await_suspend(std::coroutine_handle<> waiter) const { state_->waiter = waiter; }
    void await_resume() const noexcept {}

private:
    struct State {
        bool dismissed = false;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The window, unless it is a QObject that has been destroyed.
ChannelManagerAlertPresenting* liveWindow(ChannelManagerAlertPresenting* window,
                                          const QPointer<QObject>& windowObject, bool isTracked) {
    // A null windowObject has two meanings: the window was never a QObject, or it has been
    // destroyed. isTracked tells them apart, and an untracked window is returned unchecked.
    if (isTracked && !windowObject) {
        return nullptr;
    }
    return window;
}

} // namespace

ChannelApplicationBootstrap::ChannelApplicationBootstrap(ChannelManager& manager,
                                                         ChannelManagerAlertPresenting* window,
                                                         Environment environment,
                                                         StarterLoader loadStarterChannels,
                                                         QObject* parent)
    : QObject(parent), channelManager_(&manager), window_(window),
      windowObject_(dynamic_cast<QObject*>(window)), environment_(std::move(environment)),
      loadStarterChannels_(std::move(loadStarterChannels)) {}

ChannelApplicationBootstrap::Environment ChannelApplicationBootstrap::processEnvironment() {
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment environment;
    for (const QString& name : system.keys()) {
        environment.insert_or_assign(name, system.value(name));
    }
    return environment;
}

ChannelApplicationBootstrap::StarterLoader ChannelApplicationBootstrap::bundledStarterLoader() {
    return [] { return BundledStarterChannels::load(); };
}

std::shared_ptr<ChannelInstallationLibrary>
ChannelApplicationBootstrap::makeInstallationLibrary(const ChannelTransferConfiguration& transfer) {
    // The qualification picks the namespace's function; the bare name would find this member and
    // call it without end.
    return orrisweave::makeInstallationLibrary(transfer);
}

bool ChannelApplicationBootstrap::isMembershipSyncDisabled(const Environment& environment) {
    // These two variables count by being set, whatever their value; the one below counts only as
    // exactly "1", so "0" or "true" leaves sync on.
    if (environment.contains(QString(testRunVariable)) ||
        environment.contains(QString(storageDirectoryVariable))) {
        return true;
    }
    const auto disabled = environment.find(QString(disableCloudSyncVariable));
    return disabled != environment.end() && disabled->second == u"1";
}

void ChannelApplicationBootstrap::start() {
    if (hasStarted_) {
        return;
    }
    // Set before anything can fail, so that a failed start is never repeated.
    hasStarted_ = true;
    if (!channelManager_) {
        return;
    }
    QCoro::Task<void> loading = load(this);
    // The coroutine has already run up to its first wait; a load that finished on the way is not
    // kept.
    if (!loading.isReady()) {
        loadingTask_.emplace(std::move(loading));
    }
}

QCoro::Task<void> ChannelApplicationBootstrap::load(QPointer<ChannelApplicationBootstrap> self) {
    // Copied before the first wait: the failure branch works from these even when the bootstrap is
    // gone by then, which is why self is tested only after that branch.
    ChannelManagerAlertPresenting* const window = self->window_;
    const QPointer<QObject> windowObject = self->windowObject_;
    const bool isTracked = windowObject != nullptr;
    std::vector<ChannelURL> addresses;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::vector<ChannelURL>> loading =
            self->channelManager_->loadLibrary(self->loadStarterChannels_);
        addresses = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        ChannelManagerAlertPresenting* const shown = liveWindow(window, windowObject, isTracked);
        // A load given up on purpose (the reader was asked to end) has nothing to tell.
        if (shown && shown->hasWindow() && !isCancellation(failure)) {
            // The alert is for the window; a start from a terminal or a script reads it here.
            std::fprintf(stderr, "%s\n", qPrintable(errorDescription(failure)));
        }
        presentErrorAlert(shown, failure);
        co_return;
    }
    if (!self || addresses.empty()) {
        co_return;
    }
    self->migrationTask_.emplace(
        migrateSavedAddresses(self->channelManager_, window, windowObject, std::move(addresses)));
}

QCoro::Task<void> ChannelApplicationBootstrap::migrateSavedAddresses(
    QPointer<ChannelManager> manager, ChannelManagerAlertPresenting* window,
    QPointer<QObject> windowObject, std::vector<ChannelURL> addresses) {
    const bool isTracked = windowObject != nullptr;
    QStringList failures;
    // Addresses are installed one after another, and a failure is noted without stopping the rest:
    // if the second of three fails, the third is still tried and the alert lists one line.
    for (ChannelURL& address : addresses) {
        if (!manager) {
            co_return;
        }
        // Built before the installation, because address is moved from below and can no longer be
        // read when an error is caught.
        const QString line = address.absoluteString() + u": "_s;
        try {
            const std::shared_ptr<ChannelInstallationLibrary> library = manager->openLibrary();
            QCoro::Task<ChannelInstallationResult> installation =
                library->installChannel(std::move(address), TaskCancellationHandle());
            static_cast<void>(co_await std::move(installation));
            // The manager may have been destroyed during the wait; if addresses remain, the next
            // round then ends the task without an alert.
            if (manager) {
                manager->noteChannelsChanged();
            }
        } catch (...) {
            failures.append(line + errorDescription(std::current_exception()));
        }
    }
    ChannelManagerAlertPresenting* const shown = liveWindow(window, windowObject, isTracked);
    if (failures.isEmpty() || !shown || !shown->hasWindow()) {
        co_return;
    }
    const ChannelManagerAlert alert{
        u"Some Saved Channels Need Attention"_s,
        failures.join(u"\n\n"_s) + u"\n\nThese saved addresses have been kept. Add an address "_s
                                   u"again to retry, or restart Orrisweave."_s,
        {u"OK"_s}};
    const AlertDismissal dismissal;
    shown->presentAlert(alert, dismissal.answerHandler());
    // Keeps this task unfinished until the sheet is answered.
    co_await dismissal;
}

void ChannelApplicationBootstrap::startMembershipSync() {
    // A stored task means that a start is still waiting, so a further call does nothing until it
    // has ended.
    if (isMembershipSyncDisabled(environment_) || membershipSyncTask_) {
        return;
    }
    QCoro::Task<void> task = runMembershipSyncStart(QPointer<ChannelApplicationBootstrap>(this));
    // A start that ended without waiting has nothing left to guard.
    if (!task.isReady()) {
        membershipSyncTask_.emplace(std::move(task));
    }
}

// After a wait, the reset empties the optional that startMembershipSync filled. When nothing had
// to wait, the optional is still empty at the reset, and startMembershipSync then drops the
// finished task.
QCoro::Task<void>
ChannelApplicationBootstrap::runMembershipSyncStart(QPointer<ChannelApplicationBootstrap> self) {
    if (!self || !self->channelManager_) {
        co_return;
    }
    QCoro::Task<void> start = self->channelManager_->startMembershipSync();
    co_await std::move(start);
    if (self) {
        // Ends this task's guard, so that the next activation may start again.
        self->membershipSyncTask_.reset();
    }
}

} // namespace orrisweave
