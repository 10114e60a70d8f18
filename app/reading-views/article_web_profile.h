#pragma once

#include <QWebEngineProfile>

namespace orrisweave {

class ArticlePageSchemeHandler;
class ArticleRequestInterceptor;

// The web engine profile of one article reader: off the record (nothing is written to disk, the
// cache is in memory), with no cookies accepted, no spell checking, downloads refused, the
// reader's page scheme served by its own handler and every request passed through the request
// interceptor. Pages of this profile must be deleted before it.
class ArticleWebProfile final : public QWebEngineProfile {
    Q_OBJECT

public:
    explicit ArticleWebProfile(QObject* parent = nullptr);

    ArticlePageSchemeHandler* pages() const { return pages_; }
    ArticleRequestInterceptor* interceptor() const { return interceptor_; }

private:
    ArticlePageSchemeHandler* pages_;
    ArticleRequestInterceptor* interceptor_;
};

} // namespace orrisweave
