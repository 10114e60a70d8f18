/*
 * Builds a block that shows an image above a row whose button folds its address and failure text
 * in or out. Two paths change it after construction: the button's toggled signal shows or hides
 * the information area, and the image view's state callback swaps between the image and the
 * failure text. The image height is worked out again when the image loads and on each resize, and
 * both go through applyHeightRule. A custom accessibility interface, picked by a property on the
 * button, reports the fold state.
 */
#include "app/collections/reader_detail_media_view.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr qreal initialImageHeight = 64;

// The system font at `baseSize` points plus what the desktop's body font has above 13 points.
QFont readerFont(qreal baseSize) {
    const QFont body = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A font sized in pixels reports a point size of -1, so the pixels are converted at 96 per
    // inch: 20 pixels count as 15 points.
    const qreal bodySize = body.pointSizeF() > 0 ? body.pointSizeF() : body.pixelSize() * 0.75;
    QFont font = QApplication::font();
    font.setWeight(QFont::Normal);
    // A body font of 15 points turns a base of 12 into 14; one of 10 points leaves it at 12, since
    // the difference never goes below zero.
    font.setPointSizeF(baseSize + std::max<qreal>(0, bodySize - 13));
    return font;
}

// A label of outside text, in the reader font and the secondary text colour.
QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Without this the label would guess the format, and text that looks like markup would be
    // rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(readerFont(12));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A wrapping, selectable label that never widens its pane: an address without break
// opportunities is cut at the pane's edge instead.
QLabel* informationLabel(const QString& text, const QString& name, QWidget* parent) {
    QLabel* label = secondaryLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab stops at it, as at the pane's other texts, once the disclosure shows it.
    label->setFocusPolicy(Qt::StrongFocus);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

const char* const disclosureProperty = "readerImageDisclosure";

// The disclosure of the image's address as a screen reader should hear it: a button that is
// expanded or collapsed. The toolkit calls a button that stays down a check box.
class AccessibleDisclosure final : public QAccessibleWidget {
public:
    explicit AccessibleDisclosure(QToolButton* button)
        : QAccessibleWidget(button, QAccessible::PushButton) {}

    // Both flags come from the button's checked state at each query, so they cannot disagree with
    // each other or with the arrow.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const bool open = button()->isChecked();
        state.expandable = true;
        state.expanded = open;
        state.collapsed = !open;
        return state;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()->isEnabled()) {
            names.prepend(pressAction());
        }
        return names;
    }
    // Handles the same name that actionNames offers, under the same enabled test. Clicking a
    // checkable button flips it, so a screen reader's press reaches toggle just as a mouse click
    // does.
    void doAction(const QString& name) override {
        if (name == pressAction() && button()->isEnabled()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
};

QAccessibleInterface* disclosureFactory(const QString& className, QObject* object) {
    // The name first: objects of other libraries' classes may lack type information.
    if (className != u"QToolButton" || object == nullptr ||
        !object->property(disclosureProperty).toBool()) {
        // Null declines the object and leaves it to other factories or the toolkit's own
        // interface. Only a QToolButton carrying the property gets past here, which is what makes
        // the cast below valid.
        return nullptr;
    }
    return new AccessibleDisclosure(static_cast<QToolButton*>(object));
}

} // namespace

ReaderDetailMediaView::ReaderDetailMediaView(QUuid id, ChannelURL address, QString title,
                                             std::shared_ptr<ReaderImageLoading> loader,
                                             qreal maximumHeight, QWidget* parent)
    : QWidget(parent), imageView_(new ReaderImageView(std::nullopt, this)),
      disclosure_(new QToolButton(this)), status_(nullptr), address_(nullptr),
      information_(new QWidget(this)), title_(std::move(title)), maximumHeight_(maximumHeight) {
    // A static initialiser runs once per process, so the factory is installed with the first view
    // and shared by later ones.
    static const bool installed = [] {
        QAccessible::installFactory(&disclosureFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Marked before anything asks for its interface.
    disclosure_->setProperty(disclosureProperty, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    imageView_->setObjectName(u"reader-detail-image"_s);
    imageView_->setAccessibleName(title_ + u", published image"_s);
    imageView_->setScaling(ReaderImageView::Scaling::proportionallyDown);
    imageView_->setFixedHeight(qRound(std::min(maximumHeight_, initialImageHeight)));
    layout->addWidget(imageView_);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    disclosure_->setParent(header);
    disclosure_->setObjectName(u"image-disclosure"_s);
    disclosure_->setCheckable(true);
    disclosure_->setAutoRaise(true);
    disclosure_->setArrowType(Qt::RightArrow);
    connect(disclosure_, &QToolButton::toggled, this, &ReaderDetailMediaView::toggle);
    headerLayout->addWidget(disclosure_, 0, Qt::AlignVCenter);
    headerLayout->addWidget(secondaryLabel(title_, header), 0, Qt::AlignVCenter);
    headerLayout->addStretch(1);
    layout->addWidget(header);

    auto* informationLayout = new QVBoxLayout(information_);
    informationLayout->setContentsMargins(0, 0, 0, 0);
    informationLayout->setSpacing(6);
    status_ = informationLabel(u"Image unavailable"_s, u"image-unavailable"_s, information_);
    address_ = informationLabel(address.absoluteString(), u"published-image-url"_s, information_);
    informationLayout->addWidget(status_);
    informationLayout->addWidget(address_);
    information_->hide();
    layout->addWidget(information_);

    // The callback holds a guarded pointer, which turns null when this view is destroyed, so a
    // late state change is dropped.
    const QPointer<ReaderDetailMediaView> self(this);
    imageView_->setOnStateChange([self](ReaderImageView::State state) {
        if (!self.isNull()) {
            self->imageStateChanged(state);
        }
    });
    // Comes last because the address is moved away here, after its text was read for the label,
    // and because the callback must be in place to hear a state change made during this call.
    imageView_->showImage(id, std::move(address), int(2 * maximumHeight_), std::move(loader));
}

qreal ReaderDetailMediaView::imageHeight(qreal width, const QSize& imageSize, qreal maximumHeight) {
    // An image of 1200 by 800 shown 300 wide gives 200, or 150 if that is the maximum. A width of
    // 0 gives 1. The image's width must not be zero; applyHeightRule checks that before calling.
    const qreal height = width * imageSize.height() / imageSize.width();
    return std::min(std::max(height, qreal(1)), maximumHeight);
}

void ReaderDetailMediaView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The height depends on the width alone, so a further resize that changes only the height
    // computes the same value and the layout settles.
    applyHeightRule();
}

void ReaderDetailMediaView::toggle(bool open) {
    disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    information_->setVisible(open);
    // Heard as the disclosure's state, not as a check mark.
    QAccessible::State changed;
    // These bits name which states changed, not their new values. Both flip on every toggle, and
    // the listener reads the values from the interface's state.
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(disclosure_, changed);
    QAccessible::updateAccessibility(&event);
}

void ReaderDetailMediaView::imageStateChanged(ReaderImageView::State state) {
    const bool unavailable = state == ReaderImageView::State::unavailable;
    imageView_->setVisible(!unavailable);
    // While the information area is folded this only records the choice; the text appears once the
    // area is opened.
    status_->setVisible(unavailable);
    disclosure_->setAccessibleName(unavailable
                                       ? title_ + u", Image unavailable, published image URL"_s
                                       : title_ + u", published image URL"_s);
    if (state == ReaderImageView::State::loaded) {
        // Resizes before the load left the starting height alone, so the real height has to be
        // applied now, without waiting for another resize.
        applyHeightRule();
    }
}

void ReaderDetailMediaView::applyHeightRule() {
    const std::optional<QPixmap>& image = imageView_->loadedImage();
    // Until an image is loaded the current height stays as it is. The width test also keeps
    // imageHeight from dividing by zero.
    if (imageView_->state() != ReaderImageView::State::loaded || !image || image->width() <= 0) {
        return;
    }
    imageView_->setFixedHeight(qRound(imageHeight(width(), image->size(), maximumHeight_)));
}

} // namespace orrisweave
