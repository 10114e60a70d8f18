/*
 * Keeps one page under a random address: an offer sets address and bytes together, and the first
 * matching GET takes both away, so a repeated request fails.
 */
#include "app/reading-views/article_page_scheme.h"

#include <QBuffer>
#include <QUuid>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace orrisweave {

using namespace Qt::StringLiterals;

void registerArticlePageScheme() {
    if (isArticlePageSchemeRegistered()) {
        return;
    }
    QWebEngineUrlScheme scheme(articlePageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::NoAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

bool isArticlePageSchemeRegistered() {
    // An unknown name yields a scheme with an empty name, so the comparison fails until
    // registration.
    return QWebEngineUrlScheme::schemeByName(articlePageScheme).name() == articlePageScheme;
}

ArticlePageSchemeHandler::ArticlePageSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent) {}

QUrl ArticlePageSchemeHandler::offer(QByteArray html) {
    // A fresh id for each offer keeps a late request for a replaced page from matching.
    offeredURL_ = QUrl(QString::fromLatin1(articlePageScheme) + u':' +
                       QUuid::createUuid().toString(QUuid::WithoutBraces));
    offeredPage_ = std::move(html);
    return offeredURL_;
}

void ArticlePageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (offeredURL_.isEmpty() || job->requestUrl() != offeredURL_ ||
        job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job is the buffer's parent, so the bytes outlive this call and go with the job.
    auto* body = new QBuffer(job);
    body->setData(std::exchange(offeredPage_, {}));
    offeredURL_.clear();
    job->reply("text/html;charset=utf-8", body);
}

} // namespace orrisweave
