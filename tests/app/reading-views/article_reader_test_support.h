#pragma once

// Shared parts of the article reader tests: recording stand-ins for the boundaries the reader
// calls out through (the URL opener, the Channel manager), and waits on what the web view shows.

#include "app/reading-views/channel_refreshing.h"
#include "app/shell/reader_url_opener.h"
#include "core/model/channel_url.h"
#include "tests/support/run_task.h"

#include <QList>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orrisweave::reading_views_test {

// Records every address handed to it; opens nothing.
class RecordingURLOpener final : public ReaderURLOpener {
public:
    QCoro::Task<void> open(ChannelURL url) override {
        opened.append(url.absoluteString());
        co_return;
    }

    QList<QString> opened;
};

// Counts the refreshes asked for.
class RecordingChannelRefresher final : public ChannelRefreshing {
public:
    void refreshChannel() override { ++refreshCount; }

    int refreshCount = 0;
};

inline ChannelURL address(const QString& text) {
    const std::optional<ChannelURL> url = ChannelURL::parse(text);
    if (!url) {
        throw std::invalid_argument("not an address");
    }
    return *url;
}

// Preferences of their own in a file of the test's temporary folder.
inline std::shared_ptr<QSettings> testPreferences(const QTemporaryDir& folder) {
    return std::make_shared<QSettings>(folder.filePath(QStringLiteral("preferences.ini")),
                                       QSettings::IniFormat);
}

// The value of `script` run in the application's own world of `page` (the world the reader's
// scripts use, which runs while the page's scripts are off); invalid when no answer comes.
inline QVariant evaluate(QWebEnginePage* page, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                        [result](const QVariant& value) { *result = value; });
    test_support::spinEventLoopUntil([&] { return result->has_value(); });
    return result->value_or(QVariant());
}

// The text the page shows.
inline QString pageText(QWebEnginePage* page) {
    return evaluate(page, QStringLiteral("document.body ? document.body.innerText : ''"))
        .toString();
}

// Lets the event loop run for `duration`.
inline void settle(std::chrono::milliseconds duration) {
    test_support::spinEventLoopUntil([] { return false; }, duration);
}

} // namespace orrisweave::reading_views_test
