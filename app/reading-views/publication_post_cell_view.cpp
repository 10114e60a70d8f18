/*
 * Lays out one row of a post list: an optional square image on the left and title, summary and
 * date stacked beside it. The constructor fills everything once from the post; afterwards only the
 * image state and the selection background change the row. The labels take their colours from
 * palette roles, which lets a selection override them for contrast and later hand them back to the
 * inherited palette.
 */
#include "app/reading-views/publication_post_cell_view.h"

#include "app/collections/reader_image_view.h"
#include "app/reading-views/publication_date_text.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_contrast.h"
#include "app/shell/reader_text_size.h"
#include "core/model/uuid_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

constexpr int titleSize = 14;
constexpr int summarySize = 13;
constexpr int dateSize = 11;
constexpr int summaryLines = 2;
constexpr int imageSide = 64;
// What text needs against its background to be read (WCAG 2, 1.4.3).
constexpr double minimumTextContrast = 4.5;

QLabel* rowLabel(const QString& text, int size, const QString& name, QWidget* parent) {
    QLabel* label = plainTextLabel(text, parent);
    label->setObjectName(name);
    label->setFont(readerFont(size));
    // Long titles wrap or are cut at the pane's edge; they never widen the list.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

PublicationPostCellView::PublicationPostCellView(const ChannelPost& post,
                                                 std::shared_ptr<ReaderImageLoading> imageLoader,
                                                 const PublicationDateText& dateText,
                                                 QWidget* parent)
    : QWidget(parent),
      titleLabel_(rowLabel(post.title, titleSize, u"publication-post-title"_s, this)),
      summaryLabel_(rowLabel(post.summary.value_or(QString()), summarySize,
                             u"publication-post-summary"_s, this)),
      dateLabel_(rowLabel(dateText.text(post.date), dateSize, u"publication-post-date"_s, this)),
      imageView_(new ReaderImageView(std::nullopt, this)) {
    setObjectName(u"publication-post-"_s + upperCaseUUIDText(post.id));

    QFont titleFont = titleLabel_->font();
    titleFont.setBold(true);
    titleLabel_->setFont(titleFont);
    titleLabel_->setWordWrap(true);
    summaryLabel_->setWordWrap(true);
    // Caps the wrapped text at two lines of its own font size; whatever runs past that is cut off.
    summaryLabel_->setMaximumHeight(summaryLines * readerLineHeight(summarySize));
    summaryLabel_->setForegroundRole(QPalette::PlaceholderText);
    dateLabel_->setForegroundRole(QPalette::PlaceholderText);

    imageView_->setObjectName(u"publication-post-image"_s);
    imageView_->setFixedSize(imageSide, imageSide);
    imageView_->showImage(post.id, post.imageURL, imagePixelSize, std::move(imageLoader));
    // Without an address the image starts hidden, and the layout gives its space to the labels.
    imageView_->setVisible(post.imageURL.has_value());
    // An image that cannot be shown leaves no blank square, and a post without a summary no empty
    // line: the other parts close up.
    imageView_->setOnStateChange([image = imageView_](ReaderImageView::State state) {
        // Only the unavailable state hides the image, so the square stays reserved in every other
        // state and the text does not shift. Once hidden, the labels gain 74 pixels: the 64 of the
        // image and the spacing of 10.
        if (state == ReaderImageView::State::unavailable) {
            image->hide();
        }
    });
    // A missing summary was turned into an empty string above, so this one test covers both cases.
    summaryLabel_->setVisible(!summaryLabel_->text().isEmpty());

    auto* labels = new QVBoxLayout;
    labels->setContentsMargins(0, 0, 0, 0);
    labels->setSpacing(2);
    labels->addWidget(titleLabel_);
    labels->addWidget(summaryLabel_);
    labels->addWidget(dateLabel_);
    // Takes up the spare height when the text is shorter than the image, keeping the labels
    // together at the top.
    labels->addStretch(1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(imageView_, 0, Qt::AlignTop);
    row->addLayout(labels, 1);
}

// Adapts the text colours to the background painted behind a selected row; none means the row is
// not selected.
void PublicationPostCellView::setSelectionBackground(const std::optional<QColor>& background) {
    if (selectionBackground_ == background) {
        return;
    }
    selectionBackground_ = background;
    for (QLabel* label : {titleLabel_, summaryLabel_, dateLabel_}) {
        if (!background) {
            // An empty palette drops the override, so the label inherits its colours again. Its
            // foreground role is untouched, which keeps summary and date in the placeholder
            // colour.
            label->setPalette(QPalette());
            continue;
        }
        // The label's own colour where it reads well enough there, else the nearest that does.
        const QPalette::ColorRole role = label->foregroundRole();
        // Starts from the row's palette, not the label's, which may still hold the colour computed
        // for an earlier background. The colour is flattened over the background first because a
        // placeholder colour can be translucent, and contrast has to be measured on what is really
        // seen.
        const QColor shown = colourWithContrast(opaqueOver(palette().color(role), *background),
                                                {&*background, 1}, minimumTextContrast);
        QPalette palette = label->palette();
        // Set for all three groups, so the colour holds when the window becomes inactive or the
        // row is disabled.
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, role, shown);
        }
        label->setPalette(palette);
    }
}

} // namespace orrisweave
