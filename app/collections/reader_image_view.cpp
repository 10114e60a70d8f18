/*
 * Shows a published image, or a tinted fallback symbol, and loads the image only while the view
 * can be seen. Events of the view and its ancestors lead to updateImageVisibility, which starts a
 * load or gives one up. The load is a coroutine that holds the view weakly and hands its outcome
 * to finishLoading, which applies it only if the generation, target and address still match. State
 * changes go through setImageState, which keeps description, spinner and observer in step.
 */
#include "app/collections/reader_image_view.h"

#include "app/shell/accessible_text_change.h"
#include "app/shell/reader_symbol_icon.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QProgressBar>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr int spinnerSide = 12;

QString accessibilityValue(ReaderImageView::State state) {
    switch (state) {
    case ReaderImageView::State::idle:
        return u"Image not loaded"_s;
    case ReaderImageView::State::loading:
        return u"Loading image"_s;
    case ReaderImageView::State::loaded:
        return u"Image loaded"_s;
    case ReaderImageView::State::unavailable:
        return u"Image unavailable"_s;
    }
    return {};
}

// The viewport of a scroll area: the clip of what scrolls inside it.
bool isScrollViewport(const QWidget* widget) {
    // A top-level widget has no parent, and the cast of null gives null. The comparison with
    // viewport() is still needed because scroll bars and other children of the area are not its
    // viewport.
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area != nullptr && area->viewport() == widget;
}

// Events of the view or an ancestor after which the view may have come into or gone out of
// sight: scrolling moves the content inside a viewport.
bool mayChangeVisibility(QEvent::Type type) {
    switch (type) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        return true;
    default:
        return false;
    }
}

// The view as assistive tools meet it: an image, named by its owner, with its state as its
// description.
class AccessibleImage final : public QAccessibleWidget, public QAccessibleImageInterface {
public:
    explicit AccessibleImage(ReaderImageView* view)
        : QAccessibleWidget(view, QAccessible::Graphic) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ImageInterface) {
            // The class has two bases at different addresses, so the untyped pointer must be made
            // from the image interface, not from `this` directly.
            return static_cast<QAccessibleImageInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QString imageDescription() const override { return text(QAccessible::Name); }
    // Size and position are those of the whole widget, not of the drawn picture: an 80x80 view
    // showing an 80x40 image reports 80x80.
    QSize imageSize() const override { return widget()->size(); }
    QPoint imagePosition() const override { return widget()->mapToGlobal(QPoint(0, 0)); }
};

QAccessibleInterface* imageFactory(const QString& className, QObject* object) {
    // The name first: objects of other libraries' classes may lack type information.
    if (className != QLatin1StringView(ReaderImageView::staticMetaObject.className()) ||
        object == nullptr) {
        return nullptr;
    }
    // The cast is unchecked and rests on the class name comparison above. Returning null there
    // leaves the object to other factories.
    return new AccessibleImage(static_cast<ReaderImageView*>(object));
}

} // namespace

ReaderImageView::ReaderImageView(std::optional<QString> fallbackSymbol, QWidget* parent)
    : QWidget(parent), progress_(new QProgressBar(this)) {
    // Runs with the first view only; the one factory then serves every later view.
    static const bool installed = [] {
        QAccessible::installFactory(&imageFactory);
        return true;
    }();
    Q_UNUSED(installed);
    if (fallbackSymbol) {
        fallback_ = readerSymbolIcon(*fallbackSymbol);
    }
    progress_->setObjectName(u"reader-image-progress"_s);
    progress_->setRange(0, 0); // busy: it animates while shown
    progress_->setTextVisible(false);
    progress_->setFixedSize(spinnerSide, spinnerSide);
    progress_->hide();
    // The base constructor set the parent before this class's event override could be reached, so
    // the first chain of ancestors is recorded here.
    watchAncestors();
}

ReaderImageView::~ReaderImageView() {
    if (loadTask_) {
        loadTask_->cancel();
    }
    // An ancestor that has been destroyed reads as null and needs no removal.
    for (const QPointer<QWidget>& ancestor : std::as_const(watchedAncestors_)) {
        if (!ancestor.isNull()) {
            ancestor->removeEventFilter(this);
        }
    }
}

void ReaderImageView::showImage(std::optional<QUuid> targetID,
                                std::optional<ChannelURL> publishedURL, int pixelSize,
                                std::shared_ptr<ReaderImageLoading> loader) {
    // Comes first, so that an outcome of the old load carries an outdated generation whatever the
    // new content is.
    cancelLoading();
    targetID_ = targetID;
    publishedURL_ = std::move(publishedURL);
    pixelSize_ = pixelSize;
    loader_ = std::move(loader);
    loadedImage_.reset();
    isTinted_ = true;
    update();
    // Set after the fields are replaced, so the observer already reads the new content, and before
    // the visibility check, which starts a load only from idle.
    setImageState(State::idle);
    updateImageVisibility();
}

void ReaderImageView::setScaling(Scaling scaling) {
    scaling_ = scaling;
    update();
}

bool ReaderImageView::isShowing() const {
    if (!isActive_ || rect().isEmpty() || !isVisible() || window()->isMinimized()) {
        return false;
    }
    for (const QWidget* ancestor = parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        // Each viewport clips on its own. With a viewport 300 high, a view 80 high at y = -80
        // covers -80 to -1 and is out of sight; at y = -79 its last row lies at 0 and it counts as
        // showing.
        if (isScrollViewport(ancestor) &&
            !QRect(mapTo(ancestor, QPoint(0, 0)), size()).intersects(ancestor->rect())) {
            return false;
        }
    }
    return true;
}

void ReaderImageView::updateImageVisibility() {
    if (isShowing()) {
        // Repeated calls start nothing twice: a task under way or any state but idle blocks a
        // start, so a failed image is not retried on every scroll.
        if (!loadTask_ && state_ == State::idle && publishedURL_ && targetID_ && loader_) {
            startLoading();
        }
        return;
    }
    if (loadTask_) {
        cancelLoading();
        // cancelLoading leaves the state at loading; without this return to idle the view would
        // not load when it comes back into sight.
        setImageState(State::idle);
    }
}

void ReaderImageView::cancelLoading() {
    // Raised even when no task exists, so any request made earlier no longer matches in
    // finishLoading.
    ++generation_;
    if (loadTask_) {
        // The member is emptied before cancel() runs, so code reached from there finds no load
        // under way.
        std::exchange(loadTask_, nullptr)->cancel();
    }
}

void ReaderImageView::setImageState(State state) {
    state_ = state;
    changeAccessibleDescription(*this, accessibilityValue(state));
    progress_->setVisible(state == State::loading);
    // The observer is called last and finds state, description and spinner already agreeing.
    if (onStateChange_) {
        onStateChange_(state);
    }
}

// Address and target must be set, since both are dereferenced unchecked; updateImageVisibility
// tests them before calling.
void ReaderImageView::startLoading() {
    LoadRequest request{*publishedURL_, pixelSize_, generation_, *targetID_};
    TaskCancellationHandle task = TaskCancellation::create();
    // Stored before the state is announced: a visibility check triggered by the observer then sees
    // a running load and does not start a second one.
    loadTask_ = task;
    setImageState(State::loading);
    runLoad(QPointer<ReaderImageView>(this), loader_, std::move(request), std::move(task));
}

// Static, with its parameters held by value in the coroutine, so it can outlive the view. The
// caller drops the returned task, and QCoro lets the coroutine run on to its end.
QCoro::Task<void> ReaderImageView::runLoad(QPointer<ReaderImageView> view,
                                           std::shared_ptr<ReaderImageLoading> loader,
                                           LoadRequest request,
                                           TaskCancellationHandle cancellation) {
    // Stays empty when the load throws, which finishLoading turns into the unavailable state.
    std::optional<QPixmap> image;
    try {
        // The load starts from the event loop, so its outcome is never applied inside the call
        // that started it, even for an image the loader has cached.
        co_await nextEventLoopTurn(cancellation);
        image = co_await loader->load(request.url, request.pixelSize, cancellation);
    } catch (...) {
        // Every failure reads the same: the image is unavailable.
    }
    // Cancellation also ends in the catch above, so it is told apart from a real failure here;
    // otherwise a load given up would be shown as unavailable.
    if (cancellation->isCancelled() || view.isNull()) {
        co_return;
    }
    view->finishLoading(request, std::move(image));
}

void ReaderImageView::finishLoading(const LoadRequest& request, std::optional<QPixmap> image) {
    // A request of generation 4 is dropped once cancelLoading has raised the counter to 5, even if
    // the same address was set again.
    if (generation_ != request.generation || targetID_ != request.targetID ||
        publishedURL_ != request.url) {
        return; // the view shows other content by now
    }
    // Cleared before the state is set, so isLoading() is already false when the observer hears of
    // the outcome.
    loadTask_.reset();
    loadedImage_ = std::move(image);
    isTinted_ = !loadedImage_; // photographs are drawn as they are
    update();
    setImageState(loadedImage_ ? State::loaded : State::unavailable);
}

void ReaderImageView::updateImageViews(bool active, QWidget* root) {
    QList<QPointer<ReaderImageView>> views;
    // findChildren leaves out the root itself, so it is added by hand. `root` must not be null.
    if (auto* view = qobject_cast<ReaderImageView*>(root)) {
        views.append(view);
    }
    for (ReaderImageView* view : root->findChildren<ReaderImageView*>()) {
        views.append(view);
    }
    // A state observer may drop views on the way.
    for (const QPointer<ReaderImageView>& view : std::as_const(views)) {
        if (!view.isNull()) {
            // Must precede the update: isShowing reads the flag, so false makes the next call
            // cancel a running load.
            view->setActive(active);
            view->updateImageVisibility();
        }
    }
}

bool ReaderImageView::event(QEvent* event) {
    // The base class goes first, so resizeEvent has placed the spinner before a load can show it.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) {
        watchAncestors();
    }
    if (event->type() == QEvent::ParentChange || mayChangeVisibility(event->type())) {
        updateImageVisibility();
    }
    return handled;
}

bool ReaderImageView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        watchAncestors(); // an ancestor moved elsewhere: the chain above it is new
    }
    if (event->type() == QEvent::ParentChange || mayChangeVisibility(event->type())) {
        updateImageVisibility();
    }
    // The base returns false, so the ancestor still receives the event; this filter only listens.
    return QWidget::eventFilter(watched, event);
}

void ReaderImageView::watchAncestors() {
    QList<QPointer<QWidget>> ancestors;
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        ancestors.append(ancestor);
    }
    // An unchanged chain keeps its filters. A destroyed ancestor has turned null in the old list,
    // so that chain compares as different and is rebuilt.
    if (ancestors == watchedAncestors_) {
        return;
    }
    // Without this, former ancestors would go on triggering visibility checks after the view has
    // moved elsewhere.
    for (const QPointer<QWidget>& ancestor : std::as_const(watchedAncestors_)) {
        if (!ancestor.isNull()) {
            ancestor->removeEventFilter(this);
        }
    }
    watchedAncestors_ = std::move(ancestors);
    for (const QPointer<QWidget>& ancestor : std::as_const(watchedAncestors_)) {
        ancestor->installEventFilter(this);
    }
}

void ReaderImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // In a view narrower than the spinner the offset is negative: width 8 gives (8 - 12) / 2 = -2,
    // so it sticks out evenly on both sides.
    progress_->move((width() - spinnerSide) / 2, (height() - spinnerSide) / 2);
}

QRect ReaderImageView::imageRect(const QSize& imageSize) const {
    const QRect area = contentsRect();
    QSize drawn = imageSize;
    // In an 80x80 area a 200x100 image becomes 80x40 under either scaling. A 40x20 image grows to
    // 80x40 with proportionallyUpOrDown and keeps its size with proportionallyDown.
    if (scaling_ == Scaling::proportionallyUpOrDown || imageSize.width() > area.width() ||
        imageSize.height() > area.height()) {
        drawn = imageSize.scaled(area.size(), Qt::KeepAspectRatio);
    }
    QRect rect(QPoint(0, 0), drawn);
    rect.moveCenter(area.center());
    return rect;
}

void ReaderImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (loadedImage_) {
        painter.drawPixmap(imageRect(loadedImage_->size()), *loadedImage_);
        return;
    }
    const QRect area = contentsRect();
    const int side = std::min(area.width(), area.height());
    // Without a symbol, or with no room for one, the view stays blank.
    if (fallback_.isNull() || side < 1) {
        return;
    }
    QPixmap symbol = fallback_.pixmap(QSize(side, side), devicePixelRatioF());
    // The inner painter must end before the pixmap is drawn below, hence its own block.
    if (isTinted_) {
        QPainter tint(&symbol);
        // SourceIn keeps the symbol's transparency and replaces its colours, so only its shape
        // takes the placeholder text colour of the current palette.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(symbol.rect(), palette().color(QPalette::PlaceholderText));
    }
    QRect symbolRect(QPoint(0, 0), QSize(side, side));
    symbolRect.moveCenter(area.center());
    painter.drawPixmap(symbolRect, symbol);
}

} // namespace orrisweave
