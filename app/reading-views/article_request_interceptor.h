#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace orrisweave {

// Holds every request of an article page to https: a sub-resource over plain http (or a file, or
// any other scheme) would be fetched without protection or reach the computer itself, so it is
// refused before it is sent. The one exception is the main frame's own page, served under the
// reader's scheme. Runs on the main thread (the web engine calls interceptors there).
class ArticleRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    explicit ArticleRequestInterceptor(QObject* parent = nullptr);

    // Whether a request for `url` of that resource type may be sent.
    static bool allowsRequest(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

Q_SIGNALS:
    // A request was refused; for the log and for tests.
    void requestRefused(const QUrl& url);
};

} // namespace orrisweave
