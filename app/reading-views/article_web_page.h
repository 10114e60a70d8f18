#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

class QWebEngineSettings;

namespace orrisweave {

class ArticleWebProfile;

// Sets what an article page may do: no JavaScript in the page (the reader's own scripts run in
// the application world), no windows, clipboard, plugins, PDF viewer, icons, local file or
// remote access from local content, storage, WebGL, hyperlink auditing, DNS prefetch, screen
// capture, full screen, drag navigation or error pages; media waits for a user gesture; no
// insecure content; unknown schemes are never handed to the desktop.
void hardenArticleSettings(QWebEngineSettings& settings);

// The page of an article reader. It never leaves the article: the one load the reader has
// started may go ahead, every other navigation (a form's too, whatever its target) is cancelled,
// and a link the user activates (in the page or for a new window) is handed to the reader instead
// of being followed. No window is
// ever created. Permissions, file system access, protocol handlers, full screen, client
// certificates, credentials and certificate errors are all refused.
class ArticleWebPage final : public QWebEnginePage {
    Q_OBJECT

public:
    ArticleWebPage(ArticleWebProfile* profile, QObject* parent);

    // The address of the load the reader starts next; it may go ahead once, in the main frame.
    void allowNavigation(const QUrl& url) { allowedNavigation_ = url; }
    // Called with the address of every link the user activates.
    void setLinkHandler(std::function<void(const QUrl&)> handler) {
        linkHandler_ = std::move(handler);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    // Dropped: with scripts off only the engine writes here (refused sub-resources), with the
    // publisher's addresses in it.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override;

private:
    void handleLink(const QUrl& url) const;
    // A new-window request goes to the link handler only when a link of the page points to its
    // address: a form aimed at a new window (whatever its action) is dropped with its data.
    void handleNewWindowLink(const QUrl& url);

    QUrl allowedNavigation_;
    std::function<void(const QUrl&)> linkHandler_;
};

// The web view of an article reader, showing an ArticleWebPage of the given profile. Its context
// menu offers only copying and selecting text, so nothing in it navigates, reloads or saves. It
// tells when the user may be moving the page: the wheel, a key or a press on it. A screen reader
// finds it, and the surface that takes its focus, named "Article".
class ArticleWebView final : public QWebEngineView {
    Q_OBJECT

public:
    ArticleWebView(ArticleWebProfile* profile, QWidget* parent = nullptr);

    ArticleWebPage* articlePage() const { return page_; }

Q_SIGNALS:
    void userInput();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The page is drawn, and takes its input, in a widget the engine makes inside the view (and
    // makes again when its renderer changes); each one is watched for the user's input.
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ArticleWebPage* page_;
};

} // namespace orrisweave
