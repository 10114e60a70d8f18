#pragma once

#include "core/model/channel_url.h"

#include <QString>
#include <gtest/gtest.h>

namespace orrisweave::test_support {

// The address written as `text`, which the test means to be valid.
inline ChannelURL address(const QString& text) {
    const std::optional<ChannelURL> url = ChannelURL::parse(text);
    EXPECT_TRUE(url.has_value()) << text.toStdString();
    return url.value_or(*ChannelURL::parse(QStringLiteral("https://example.com/")));
}

} // namespace orrisweave::test_support
