/*
 * Sets up the whole profile in its constructor, so each restriction is in place before a page can
 * be created on it. The scheme handler and the interceptor are children of the profile and are
 * deleted with it.
 */
#include "app/reading-views/article_web_profile.h"

#include "app/reading-views/article_page_scheme.h"
#include "app/reading-views/article_request_interceptor.h"

#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QtDebug>

namespace orrisweave {

ArticleWebProfile::ArticleWebProfile(QObject* parent)
    : QWebEngineProfile(parent), pages_(new ArticlePageSchemeHandler(this)),
      interceptor_(new ArticleRequestInterceptor(this)) {
    // A missing registration is only reported here: construction goes on, because Qt takes custom
    // schemes only before the application object exists.
    if (!isArticlePageSchemeRegistered()) {
        qWarning("The article page scheme was not registered before the application started; "
                 "articles cannot be shown.");
    }
    setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    setSpellCheckEnabled(false);
    // Refusing each cookie matters as well as the policy above, which alone would still keep
    // cookies in memory.
    cookieStore()->setCookieFilter(
        [](const QWebEngineCookieStore::FilterRequest&) { return false; });
    installUrlSchemeHandler(articlePageScheme, pages_);
    setUrlRequestInterceptor(interceptor_);
    connect(this, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
}

} // namespace orrisweave
