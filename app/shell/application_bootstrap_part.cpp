/*
 * Adapts ChannelApplicationBootstrap to the interface the start-up code calls. The factory copies
 * the context's environment into the map the bootstrap expects, then hands it over with the
 * manager and the alert target; both start calls are passed straight on.
 */
#include "app/shell/application_bootstrap_part.h"

#include "app/management/channel_application_bootstrap.h"

namespace orrisweave {

namespace {

class ApplicationBootstrapPart final : public ReaderApplicationBootstrapping {
public:
    ApplicationBootstrapPart(ChannelManager& manager, ChannelManagerAlertPresenting* alerts,
                             ChannelApplicationBootstrap::Environment environment)
        : bootstrap_(manager, alerts, std::move(environment),
                     ChannelApplicationBootstrap::bundledStarterLoader()) {}

    void start() override { bootstrap_.start(); }
    void startMembershipSync() override { bootstrap_.startMembershipSync(); }

private:
    ChannelApplicationBootstrap bootstrap_;
};

} // namespace

std::unique_ptr<ReaderApplicationBootstrapping>
makeApplicationBootstrapPart(const ReaderBootstrapContext& context,
                             ChannelManagerAlertPresenting* alerts) {
    // The bootstrap takes the manager by reference, so without one there is nothing to build. The
    // caller gets null and has to check for it before calling start().
    if (!context.channelManager) {
        return nullptr;
    }
    ChannelApplicationBootstrap::Environment environment;
    const QStringList names = context.environment.keys();
    for (const QString& name : names) {
        environment.emplace(name, context.environment.value(name));
    }
    return std::make_unique<ApplicationBootstrapPart>(*context.channelManager, alerts,
                                                      std::move(environment));
}

} // namespace orrisweave
