#pragma once

#include "app/reading-views/publication_article_cache.h"
#include "app/shell/reader_surface.h"
#include "core/model/channel_url.h"
#include "core/model/channel_view.h"
#include "core/network/transfer_configuration.h"

#include <QSettings>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace orrisweave {

class ArticleReaderViewController;

// The interface of a Content Page view: one HTML page that a Channel publishes next to its
// manifest, shown by an embedded article reader, which does all loading, caching, status,
// reading positions, text size and link handling. The content area makes one and reuses it for
// every Content Page view of every Channel; it hands the reader its Channel manager and URL
// opener directly.
class ContentPageViewController final : public QWidget, public ReaderSurface {
    Q_OBJECT

public:
    static const QString unavailableMessage;

    ContentPageViewController(std::shared_ptr<QSettings> preferences, PublicationArticleCache cache,
                              ChannelTransferConfiguration transfer = {},
                              QWidget* parent = nullptr);

    ArticleReaderViewController* articleReader() const { return articleReader_; }

    // Shows the page of `view`: its content resource resolved against `manifestURL`, the address
    // the Channel's displayed manifest came from (none while the library does not know it).
    // Without a page address on the manifest's origin, or for a view of another kind, the reader
    // says "Article unavailable." and nothing is fetched. `answersRequestedRefresh` as for
    // ArticleReaderViewController::showArticle.
    void showContentPage(const ChannelView& view, const std::optional<ChannelURL>& manifestURL,
                         bool answersRequestedRefresh = false);

    // The page address `showContentPage` hands the reader; none when there is none.
    static std::optional<ChannelURL> pageURL(const ChannelView& view,
                                             const std::optional<ChannelURL>& manifestURL);

    void deactivateSurface() override;

private:
    ArticleReaderViewController* articleReader_;
};

} // namespace orrisweave
