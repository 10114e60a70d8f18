#include "app/reading-views/search_result_detail_view_controller.h"

#include "app/collections/reader_detail_text.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_detail_scroll_view.h"
#include "app/shell/reader_flipped_view.h"
#include "app/shell/reader_text_size.h"
#include "app/shell/reader_url_text_view.h"
#include "core/model/canonical_text.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr int inset = 20;
constexpr int sectionSpacing = 18;

QFont detailFont(int base, QFont::Weight weight) {
    QFont font = readerFont(base);
    font.setWeight(weight);
    return font;
}

} // namespace

SearchResultDetailViewController::SearchResultDetailViewController(ChannelSearchResult result,
                                                                   QWidget* parent)
    : QWidget(parent), result_(std::move(result)), scrollView_(new ReaderDetailScrollView(this)),
      stack_(nullptr) {
    setObjectName(u"search-detail"_s);
    // Names the popover that shows it.
    setWindowTitle(accessibleText(result_.title));
    resize(preferredContentSize);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scrollView_);
    // The scrolling column is a stop of its own (the keys scroll it).
    scrollView_->setAccessibleName(u"Details"_s);

    auto* document = new ReaderFlippedView;
    stack_ = new QVBoxLayout(document);
    stack_->setContentsMargins(inset, inset, inset, inset);
    stack_->setSpacing(6);

    const QFont heading = detailFont(12, QFont::DemiBold);
    // A search service's texts can run to a megabyte: each shows its start, the whole a button
    // away.
    addLabel(result_.title, detailFont(20, QFont::DemiBold), u"search-detail-title"_s,
             longestShownName);
    stack_->addSpacing(sectionSpacing - stack_->spacing());
    addLabel(u"Description"_s, heading, u"search-detail-description-heading"_s, longestShownName,
             QPalette::PlaceholderText);
    QString description = result_.description.value_or(QString());
    if (isBlank(description)) {
        description = u"No description available."_s;
    }
    addLabel(description, detailFont(13, QFont::Normal), u"search-detail-description"_s,
             longestShownText);
    stack_->addSpacing(sectionSpacing - stack_->spacing());
    addLabel(u"Link"_s, heading, u"search-detail-link-heading"_s, longestShownName,
             QPalette::PlaceholderText);

    const QPointer<SearchResultDetailViewController> self(this);
    auto* link = new ReaderURLTextView(result_.url, [self] {
        if (!self.isNull()) {
            self->openLink();
        }
    });
    link->setObjectName(u"search-detail-link"_s);
    link->setLinkStyle(true);
    stack_->addWidget(link);
    // The texts stand at the top. (An aligned layout would size them by their hints, which are
    // for the width they had, not the one they get.)
    stack_->addStretch(1);

    scrollView_->setWidget(document);
    scrollView_->setDocumentWidth(preferredContentSize.width());
}

QLabel* SearchResultDetailViewController::addLabel(const QString& text, const QFont& font,
                                                   const QString& name, qsizetype longest,
                                                   QPalette::ColorRole color) {
    ReaderDetailText* shown = boundedDetailText(text, longest, name, font, color);
    stack_->addWidget(shown);
    wrappingLabels_.append(shown->label());
    return shown->label();
}

void SearchResultDetailViewController::openLink() const {
    if (openURL_) {
        openURL_(result_.url);
    }
}

} // namespace orrisweave
