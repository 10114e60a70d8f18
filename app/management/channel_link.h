#pragma once

#include "core/model/channel_url.h"
#include "core/model/described_error.h"

#include <QStringView>
#include <optional>

namespace orrisweave {

// A link of the application's own scheme: "orrisweave://" only brings the reader forward;
// "orrisweave://channel?url=<percent-encoded https address>" asks it to add or show a Channel.
class ChannelLink {
public:
    static ChannelLink launch() { return ChannelLink(std::nullopt); }
    static ChannelLink channel(ChannelURL address) { return ChannelLink(std::move(address)); }

    // Reads the link text exactly as handed over; throws InvalidChannelLink for anything else.
    static ChannelLink parse(QStringView text);

    bool isLaunch() const { return !address_.has_value(); }
    // The Channel's address as carried (percent escapes undone); none for a launch link.
    const std::optional<ChannelURL>& channelURL() const { return address_; }

    friend bool operator==(const ChannelLink&, const ChannelLink&) = default;

private:
    explicit ChannelLink(std::optional<ChannelURL> address) : address_(std::move(address)) {}

    std::optional<ChannelURL> address_;
};

// A link that is not one of the two forms above. It carries no detail on purpose: the user is
// told what links work instead.
class InvalidChannelLink final : public DescribedError {
public:
    QString errorDescription() const override;
    std::optional<QString> recoverySuggestion() const override;
};

} // namespace orrisweave
