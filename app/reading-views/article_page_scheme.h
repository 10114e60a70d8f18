#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace orrisweave {

// The scheme under which the article reader's pages are served. It is secure and its pages have
// an opaque origin, so a page can reach neither another page nor a local file. A page address is
// the scheme and a random id ("orrisweave-article:8f14e45f-…"): nothing outside the reader can
// guess one, and each is served once.
inline constexpr char articlePageScheme[] = "orrisweave-article";

// Tells the web engine about the scheme. The engine reads its scheme list once, so this must run
// before the QApplication is made; the application's main and the web views' test main call it.
// Further calls change nothing.
void registerArticlePageScheme();
bool isArticlePageSchemeRegistered();

// Serves the reader's pages. Pages go through here, not through QWebEnginePage::setHtml, which
// turns the page into a data address and fails for pages above about 2 MB; articles may be 8 MB.
// It holds one page at a time: the newest offered, until the web engine has asked for it.
class ArticlePageSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    explicit ArticlePageSchemeHandler(QObject* parent = nullptr);

    // Puts `html` (UTF-8) up for one load and returns its address. A page offered earlier and
    // not yet asked for is dropped.
    QUrl offer(QByteArray html);

    // Answers a GET of the address on offer with the page, once; anything else fails as not
    // found.
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QUrl offeredURL_;
    QByteArray offeredPage_;
};

} // namespace orrisweave
