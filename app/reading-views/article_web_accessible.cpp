#include "app/reading-views/article_web_accessible.h"

#include <QAccessibleWidget>
#include <QLatin1StringView>
#include <QSet>
#include <QWidget>

namespace orrisweave {

namespace {

// The engine's accessible interfaces are classes built without type information; calling them
// trips the undefined-behaviour checker's type check, which cannot see what they are. The
// functions that call them skip that one check.
#if defined(__GNUC__)
#define ORRISWEAVE_CALLS_ENGINE __attribute__((no_sanitize("vptr")))
#else
#define ORRISWEAVE_CALLS_ENGINE
#endif

constexpr QLatin1StringView viewClassName("orrisweave::ArticleWebView");

class ArticleWebViewAccessible;

// The page's document as a screen reader meets it: the engine's own in all but the focus, which
// it has only while the view has it.
class ArticleDocumentAccessible final : public QAccessibleInterface {
public:
    explicit ArticleDocumentAccessible(const ArticleWebViewAccessible& view) : view_(view) {}

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

private:
    const ArticleWebViewAccessible& view_;
};

// The article's web view: the widget, with the page's document (ArticleDocumentAccessible) as
// its one child once the page has one. The engine's own interface for the view stands behind it
// and gives the document.
class ArticleWebViewAccessible final : public QAccessibleWidget {
public:
    ArticleWebViewAccessible(QWidget* view, QAccessibleInterface* engine)
        : QAccessibleWidget(view, QAccessible::Client), engineID_(QAccessible::uniqueId(engine)) {
        live().insert(this);
    }
    ~ArticleWebViewAccessible() override {
        live().remove(this);
        // Both are the cache's; neither is known by an object of its own, so nothing else
        // deletes them.
        if (documentID_ != 0) {
            QAccessible::deleteAccessibleInterface(documentID_);
        }
        QAccessible::deleteAccessibleInterface(engineID_);
    }
    ArticleWebViewAccessible(const ArticleWebViewAccessible&) = delete;
    ArticleWebViewAccessible& operator=(const ArticleWebViewAccessible&) = delete;

    // The engine's interface of the document; null while the page has none.
    ORRISWEAVE_CALLS_ENGINE QAccessibleInterface* engineDocument() const {
        QAccessibleInterface* engine = QAccessible::accessibleInterface(engineID_);
        if (engine == nullptr || !engine->isValid() || engine->childCount() == 0) {
            return nullptr;
        }
        QAccessibleInterface* document = engine->child(0);
        return document != nullptr && document->isValid() ? document : nullptr;
    }

    bool viewHasFocus() const { return widget()->hasFocus(); }

    // The interface a screen reader is given for `view` if it is one of these; null otherwise.
    static ArticleWebViewAccessible* of(QWidget& view) {
        QAccessibleInterface* own = QAccessible::queryAccessibleInterface(&view);
        return live().contains(own) ? static_cast<ArticleWebViewAccessible*>(own) : nullptr;
    }

    // The document as shown; null while the page has none.
    QAccessibleInterface* document() const {
        if (engineDocument() == nullptr) {
            return nullptr;
        }
        if (documentID_ == 0) {
            documentID_ =
                QAccessible::registerAccessibleInterface(new ArticleDocumentAccessible(*this));
        }
        return QAccessible::accessibleInterface(documentID_);
    }

    int childCount() const override { return engineDocument() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? document() : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // The engine's document stands for the one shown: its children name it as their parent.
        const bool isDocument = child != nullptr && (child == engineDocument() ||
                                                     (documentID_ != 0 && child == document()));
        return isDocument ? 0 : -1;
    }
    ORRISWEAVE_CALLS_ENGINE QAccessibleInterface* focusChild() const override {
        QAccessibleInterface* shown = document();
        if (!viewHasFocus() || shown == nullptr) {
            return nullptr;
        }
        QAccessibleInterface* inside = engineDocument()->focusChild();
        return inside != nullptr && inside != engineDocument() ? inside : shown;
    }

private:
    static QSet<const QAccessibleInterface*>& live() {
        static QSet<const QAccessibleInterface*> interfaces;
        return interfaces;
    }

    QAccessible::Id engineID_;
    mutable QAccessible::Id documentID_ = 0;
};

bool ArticleDocumentAccessible::isValid() const {
    return view_.isValid() && view_.engineDocument() != nullptr;
}

// The calls below go to the engine's document, where it is still there.

ORRISWEAVE_CALLS_ENGINE QWindow* ArticleDocumentAccessible::window() const {
    QAccessibleInterface* document = view_.engineDocument();
    return document != nullptr ? document->window() : view_.window();
}

ORRISWEAVE_CALLS_ENGINE QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
ArticleDocumentAccessible::relations(QAccessible::Relation match) const {
    QAccessibleInterface* document = view_.engineDocument();
    return document != nullptr ? document->relations(match)
                               : QList<QPair<QAccessibleInterface*, QAccessible::Relation>>();
}

ORRISWEAVE_CALLS_ENGINE QAccessibleInterface* ArticleDocumentAccessible::focusChild() const {
    QAccessibleInterface* document = view_.engineDocument();
    if (document == nullptr || !view_.viewHasFocus()) {
        return nullptr;
    }
    QAccessibleInterface* inside = document->focusChild();
    return inside != document ? inside : nullptr;
}

ORRISWEAVE_CALLS_ENGINE QAccessibleInterface* ArticleDocumentAccessible::childAt(int x,
                                                                                 int y) const {
    QAccessibleInterface* document = view_.engineDocument();
    return document != nullptr ? document->childAt(x, y) : nullptr;
}

QAccessibleInterface* ArticleDocumentAccessible::parent() const {
    return const_cast<ArticleWebViewAccessible*>(&view_);
}

ORRISWEAVE_CALLS_ENGINE QAccessibleInterface* ArticleDocumentAccessible::child(int index) const {
    QAccessibleInterface* document = view_.engineDocument();
    return document != nullptr ? document->child(index) : nullptr;
}

ORRISWEAVE_CALLS_ENGINE int ArticleDocumentAccessible::childCount() const {
    QAccessibleInterface* document = view_.engineDocument();
    return document != nullptr ? document->childCount() : 0;
}

ORRISWEAVE_CALLS_ENGINE int
ArticleDocumentAccessible::indexOfChild(const QAccessibleInterface* child) const {
    QAccessibleInterface* document = view_.engineDocument();
    return document != nullptr ? document->indexOfChild(child) : -1;
}

ORRISWEAVE_CALLS_ENGINE QString ArticleDocumentAccessible::text(QAccessible::Text type) const {
    QAccessibleInterface* document = view_.engineDocument();
    return document != nullptr ? document->text(type) : QString();
}

ORRISWEAVE_CALLS_ENGINE void ArticleDocumentAccessible::setText(QAccessible::Text type,
                                                                const QString& text) {
    if (QAccessibleInterface* document = view_.engineDocument()) {
        document->setText(type, text);
    }
}

ORRISWEAVE_CALLS_ENGINE QRect ArticleDocumentAccessible::rect() const {
    QAccessibleInterface* document = view_.engineDocument();
    return document != nullptr ? document->rect() : QRect();
}

ORRISWEAVE_CALLS_ENGINE QAccessible::Role ArticleDocumentAccessible::role() const {
    QAccessibleInterface* document = view_.engineDocument();
    return document != nullptr ? document->role() : QAccessible::Document;
}

ORRISWEAVE_CALLS_ENGINE QAccessible::State ArticleDocumentAccessible::state() const {
    QAccessibleInterface* document = view_.engineDocument();
    if (document == nullptr) {
        return {};
    }
    QAccessible::State state = document->state();
    state.focused = state.focused && view_.viewHasFocus();
    return state;
}

ORRISWEAVE_CALLS_ENGINE void*
ArticleDocumentAccessible::interface_cast(QAccessible::InterfaceType type) {
    QAccessibleInterface* document = view_.engineDocument();
    return document != nullptr ? document->interface_cast(type) : nullptr;
}

// Set while the engine's own interface of a view is asked for, so that the engine's factory
// makes it.
bool askingEngine = false;

ORRISWEAVE_CALLS_ENGINE QAccessibleInterface* articleWebViewFactory(const QString& className,
                                                                    QObject* object) {
    if (className != viewClassName || object == nullptr || askingEngine) {
        return nullptr;
    }
    askingEngine = true;
    QAccessibleInterface* engine = QAccessible::queryAccessibleInterface(object);
    askingEngine = false;
    if (engine == nullptr) {
        return nullptr;
    }
    return new ArticleWebViewAccessible(static_cast<QWidget*>(object), engine);
}

} // namespace

void installArticleWebAccessibility() {
    static const bool installed = [] {
        // Asked before the engine's factory, which was installed with the first web view.
        QAccessible::installFactory(&articleWebViewFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void announceArticleDocumentFocusChange(QWidget& view) {
    if (!QAccessible::isActive()) {
        return;
    }
    // Only through this file's interface: the engine's own would hand out its document.
    auto* own = ArticleWebViewAccessible::of(view);
    QAccessibleInterface* document = own != nullptr ? own->document() : nullptr;
    if (document == nullptr) {
        return;
    }
    QAccessible::State changed;
    changed.focused = true;
    QAccessibleStateChangeEvent event(document, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace orrisweave
