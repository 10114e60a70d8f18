/*
 * Shows an article in a web engine page whose own scripts are off and whose requests for
 * permissions, files, certificates, passwords or windows are refused. A navigation goes ahead only
 * if it matches the one address held in `allowedNavigation_`, which is used up by that load.
 * Clicked links are never followed in place but passed to `linkHandler_`; links that ask for a new
 * window reach it after a look-up in the document. The view owns its page and watches the child
 * widgets the engine adds, since these receive the input and the focus in its place.
 */
#include "app/reading-views/article_web_page.h"

#include "app/reading-views/article_web_accessible.h"
#include "app/reading-views/article_web_profile.h"

#include <QAuthenticator>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPointer>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace orrisweave {

using namespace Qt::StringLiterals;

// Changes just the settings object it is given. An attribute not named here keeps the value it
// inherits.
void hardenArticleSettings(QWebEngineSettings& settings) {
    using Setting = QWebEngineSettings;
    const Setting::WebAttribute off[] = {
        Setting::JavascriptEnabled,
        Setting::JavascriptCanOpenWindows,
        Setting::JavascriptCanAccessClipboard,
        Setting::JavascriptCanPaste,
        Setting::LocalStorageEnabled,
        Setting::LocalContentCanAccessRemoteUrls,
        Setting::LocalContentCanAccessFileUrls,
        Setting::HyperlinkAuditingEnabled,
        Setting::ErrorPageEnabled,
        Setting::PluginsEnabled,
        Setting::FullScreenSupportEnabled,
        Setting::ScreenCaptureEnabled,
        Setting::WebGLEnabled,
        Setting::AutoLoadIconsForPage,
        Setting::TouchIconsEnabled,
        Setting::FocusOnNavigationEnabled,
        Setting::AllowRunningInsecureContent,
        Setting::AllowGeolocationOnInsecureOrigins,
        Setting::AllowWindowActivationFromJavaScript,
        Setting::DnsPrefetchEnabled,
        Setting::PdfViewerEnabled,
        Setting::NavigateOnDropEnabled,
    };
    for (const Setting::WebAttribute attribute : off) {
        settings.setAttribute(attribute, false);
    }
    // These two restrict when they are on, so they stay out of the list above.
    settings.setAttribute(Setting::PlaybackRequiresUserGesture, true);
    settings.setAttribute(Setting::WebRTCPublicInterfacesOnly, true);
    settings.setUnknownUrlSchemePolicy(Setting::DisallowUnknownUrlSchemes);
}

ArticleWebPage::ArticleWebPage(ArticleWebProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    // These are the page's own settings, so other pages of the same profile are unaffected.
    hardenArticleSettings(*settings());
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::selectClientCertificate, this,
            [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
    // A blank authenticator is how the engine is told to give up the login; no password dialog
    // appears.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator, const QString&) {
                *authenticator = QAuthenticator();
            });
    connect(this, &QWebEnginePage::certificateError, this,
            [](const QWebEngineCertificateError& error) {
                // The signal hands over a const object and rejecting is not const. The copy refers
                // to the same pending error, so rejecting it settles the original.
                QWebEngineCertificateError refused = error;
                refused.rejectCertificate();
            });
    // Not taken up, so no window is made. The request does not tell a link from a form, so the
    // address goes to the reader like a click only when the article links to it.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                handleNewWindowLink(request.requestedUrl());
            });
}

// The answer arrives later, through a callback, so the link opens after this function has
// returned. An address that no link of the document has is dropped silently.
void ArticleWebPage::handleNewWindowLink(const QUrl& url) {
    if (!url.isValid() || url.isEmpty()) {
        return;
    }
    // The encoded form is used because `link.href` is text too, with special characters
    // percent-encoded, and the script compares the two exactly.
    const QString address = QString::fromUtf8(url.toEncoded());
    // The address becomes a quoted script literal by way of JSON, so quotes and backslashes in it
    // cannot end the string early. For the text a"b the array is ["a\"b"]; dropping the first and
    // last character leaves "a\"b".
    const QString script = u"(function(address){return Array.prototype.some.call(document.links,"
                           u"function(link){return link.href===address})})("_s +
                           QString::fromUtf8(QJsonDocument(QJsonArray{address})
                                                 .toJson(QJsonDocument::Compact)
                                                 .sliced(1)
                                                 .chopped(1)) +
                           u")"_s;
    const QPointer<ArticleWebPage> page(this);
    // Turning JavaScript off applies to the page's own world; this script runs in the
    // application's world and so still works.
    runJavaScript(script, QWebEngineScript::ApplicationWorld, [page, url](const QVariant& linked) {
        // The page may be gone by now, and a script that failed gives no boolean; both count as
        // not linked.
        if (!page.isNull() && linked.typeId() == QMetaType::Bool && linked.toBool()) {
            page->handleLink(url);
        }
    });
}

// Clicks are sorted out first, in any frame, so a click on the very address being waited for goes
// to the handler and leaves the permission unused.
bool ArticleWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                             bool isMainFrame) {
    if (type == NavigationTypeLinkClicked) {
        handleLink(url);
        return false;
    }
    // Redirects, form submissions, reloads and history steps have other types and are refused, as
    // is every load in a subframe.
    const bool isReaderLoad = isMainFrame && !allowedNavigation_.isEmpty() &&
                              url == allowedNavigation_ &&
                              (type == NavigationTypeTyped || type == NavigationTypeOther);
    if (isReaderLoad) {
        // One permission covers one load: the first request for the address is accepted, a second
        // finds the field empty and is refused.
        allowedNavigation_.clear();
    }
    return isReaderLoad;
}

QWebEnginePage* ArticleWebPage::createWindow(WebWindowType) {
    return nullptr;
}

void ArticleWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                              const QString&) {}

// Without a handler a link does nothing.
void ArticleWebPage::handleLink(const QUrl& url) const {
    if (linkHandler_ && url.isValid() && !url.isEmpty()) {
        linkHandler_(url);
    }
}

ArticleWebView::ArticleWebView(ArticleWebProfile* profile, QWidget* parent)
    : QWebEngineView(parent), page_(new ArticleWebPage(profile, this)) {
    // Before anything asks a screen reader's view of this widget (naming it does).
    installArticleWebAccessibility();
    // Named before the page makes the widget that takes the focus for it.
    setAccessibleName(u"Article"_s);
    setPage(page_);
}

// Runs for each child added once the constructor body has begun. The child may still be under
// construction, so only its QWidget part is used here.
void ArticleWebView::childEvent(QChildEvent* event) {
    QWebEngineView::childEvent(event);
    if (event->added() && event->child()->isWidgetType()) {
        auto* surface = static_cast<QWidget*>(event->child());
        surface->installEventFilter(this);
        // The focus goes to the page's surface: a screen reader names it as the view.
        surface->setAccessibleName(accessibleName());
    }
}

// Only observes: the event goes on to the base class, so the page still receives it.
bool ArticleWebView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        Q_EMIT userInput();
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // The page's document has the focus exactly while its surface has it.
        announceArticleDocumentFocusChange(*this);
        break;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

// Replaces the engine's standard menu, so its navigation entries are not offered. The actions
// belong to the page and outlive this menu, which lasts until `exec` returns.
void ArticleWebView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(pageAction(QWebEnginePage::Copy));
    const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    if (request && request->linkUrl().isValid()) {
        menu.addAction(pageAction(QWebEnginePage::CopyLinkToClipboard));
    }
    menu.addSeparator();
    menu.addAction(pageAction(QWebEnginePage::SelectAll));
    menu.exec(event->globalPos());
}

} // namespace orrisweave
