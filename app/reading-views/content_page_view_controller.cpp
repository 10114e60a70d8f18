/*
 * Turns a Content Page view into at most one page address and leaves the rest to the article
 * reader that fills the widget. Showing a view resolves the address first and passes on the
 * result, present or not, so a missing page takes the same path as a real one. Deactivation resets
 * that same reader, which stays in place for the next view.
 */
#include "app/reading-views/content_page_view_controller.h"

#include "app/reading-views/article_reader_view_controller.h"
#include "core/model/contract_error.h"
#include "core/model/decoding/content_page_resources.h"

#include <QVBoxLayout>

namespace orrisweave {

using namespace Qt::StringLiterals;

const QString ContentPageViewController::unavailableMessage = u"Article unavailable."_s;

ContentPageViewController::ContentPageViewController(std::shared_ptr<QSettings> preferences,
                                                     PublicationArticleCache cache,
                                                     ChannelTransferConfiguration transfer,
                                                     QWidget* parent)
    : QWidget(parent), articleReader_(new ArticleReaderViewController(
                           std::move(preferences), std::move(cache), std::move(transfer), this)) {
    // The reader was created with this widget as parent, so Qt deletes it and the plain pointer
    // needs no delete.
    setObjectName(u"content-page"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(articleReader_);
}

std::optional<ChannelURL>
ContentPageViewController::pageURL(const ChannelView& view,
                                   const std::optional<ChannelURL>& manifestURL) {
    // Must come before the resolving below, which dereferences both the content and the manifest
    // address.
    if (view.kind != ChannelViewKind::contentPage || !manifestURL || !view.content) {
        return std::nullopt;
    }
    try {
        return resolvedURL(*view.content, *manifestURL);
    } catch (const ChannelContractError&) {
        // Any way of not resolving ends the same: no page.
        return std::nullopt;
    }
}

void ContentPageViewController::showContentPage(const ChannelView& view,
                                                const std::optional<ChannelURL>& manifestURL,
                                                bool answersRequestedRefresh) {
    // Called even without an address, so that the message takes the place of the previous view's
    // page.
    articleReader_->showArticle(pageURL(view, manifestURL), unavailableMessage,
                                answersRequestedRefresh);
}

void ContentPageViewController::deactivateSurface() {
    articleReader_->resetReader();
}

} // namespace orrisweave
