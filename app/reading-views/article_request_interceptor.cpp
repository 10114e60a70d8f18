/*
 * Decides from a request's address and resource type whether the web engine may send it; refused
 * requests are blocked and then reported by signal, allowed ones pass unchanged.
 */
#include "app/reading-views/article_request_interceptor.h"

#include "app/reading-views/article_page_scheme.h"

namespace orrisweave {

ArticleRequestInterceptor::ArticleRequestInterceptor(QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent) {}

bool ArticleRequestInterceptor::allowsRequest(const QUrl& url,
                                              QWebEngineUrlRequestInfo::ResourceType type) {
    // QUrl keeps schemes in lower case.
    const QString scheme = url.scheme();
    if (scheme == u"https") {
        // An https address with a user name or password is refused, even for the main frame.
        return !url.host().isEmpty() && url.userInfo().isEmpty();
    }
    // A subframe asking for the page scheme is refused.
    return scheme == QLatin1String(articlePageScheme) &&
           type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
}

void ArticleRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (allowsRequest(info.requestUrl(), info.resourceType())) {
        return;
    }
    info.block(true);
    Q_EMIT requestRefused(info.requestUrl());
}

} // namespace orrisweave
