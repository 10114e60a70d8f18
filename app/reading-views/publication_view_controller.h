#pragma once

#include "app/collections/reader_image_loading.h"
#include "app/reading-views/channel_refreshing.h"
#include "app/reading-views/publication_article_cache.h"
#include "app/reading-views/publication_date_text.h"
#include "app/reading-views/recent_preference_map.h"
#include "app/shell/reader_selection_hand_over.h"
#include "app/shell/reader_surface.h"
#include "core/model/channel_snapshot.h"
#include "core/model/channel_url.h"
#include "core/model/uuid_text.h"
#include "core/network/transfer_configuration.h"
#include "core/reading/post.h"

#include <QHash>
#include <QSettings>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QSplitter;

namespace orrisweave {

class ArticleReaderViewController;
class PublicationPostList;
class ReaderURLOpener;

// The interface of a Publication view: its posts on the left, newest first, and the selected
// post's article in an embedded reader on the right. It remembers per Channel and view which
// post was shown last, also across restarts ("PublicationSelections": session key "<Channel
// id>/<view id>" to post id, upper-case UUID texts, the newest 1,000 kept). The content area
// makes one and reuses it for every Publication view of every Channel.
//
// A post the keyboard moves to is remembered at once and loaded once the keys have rested
// (ReaderSelectionHandOver): the row's focus event goes out with the key, and a quick second key
// replaces the first's load. Showing a Publication (again, after a reading-state change, say)
// ends a waiting load and selects the remembered post, the key's. A click loads its post at
// once.
class PublicationViewController final : public QWidget, public ReaderSurface {
    Q_OBJECT

public:
    static const QString selectionsKey;
    static constexpr qsizetype maximumRememberedSelections = 1000;
    static constexpr int minimumPaneWidth = 230;
    static const QString noPostsMessage;
    static const QString articleUnavailableMessage;
    // The reader's notification, which the toolbar observes from any sender.
    static const QString& selectionDidChangeNotification();

    PublicationViewController(std::shared_ptr<QSettings> preferences, PublicationArticleCache cache,
                              ChannelTransferConfiguration transfer = {},
                              QWidget* parent = nullptr);
    ~PublicationViewController() override;

    // Lists the posts of `view` and shows the remembered post, else the first. Without
    // `manifestURL` no post has an article address, and each shows "Article unavailable.".
    // `answersRequestedRefresh` as for ArticleReaderViewController::showArticle.
    void showPublication(const ChannelSnapshot& snapshot, const ChannelView& view,
                         const std::optional<ChannelURL>& manifestURL,
                         bool answersRequestedRefresh = false);

    // Resets the reader (saving the reading position), drops a post not loaded yet and stops the
    // rows' image loads.
    void deactivateSurface() override;

    // Handed on to the reader.
    void setChannelManager(std::weak_ptr<ChannelRefreshing> manager);
    void setURLOpener(std::shared_ptr<ReaderURLOpener> opener);
    // The loader of the rows' images; the shared one at first.
    void setImageLoader(std::shared_ptr<ReaderImageLoading> loader);

    PublicationPostList* postsList() const { return postsList_; }
    ArticleReaderViewController* articleReader() const { return articleReader_; }
    const std::vector<ChannelPost>& posts() const;
    const QString& sessionKey() const { return sessionKey_; }
    const QHash<QString, QUuid>& selections() const { return selections_; }
    // Whether a post the keyboard moved to is waiting to be loaded.
    bool isPostLoadPending() const { return postLoad_.isPending(); }
    // How long the keys rest before a post they moved to is loaded.
    void setKeyRestTime(std::chrono::milliseconds rest) { postLoad_.setRestTime(rest); }

    // "<Channel id>/<view id>", both in upper-case UUID text.
    static QString sessionKeyFor(const QUuid& channelID, const QUuid& viewID);

private:
    void showPost(std::optional<int> row, bool answersRequestedRefresh = false);
    void rememberPost(const QUuid& postID);
    void loadArticle(const QUuid& postID, bool answersRequestedRefresh = false);
    std::optional<QUuid> selectedPostID() const;
    void selectionChangedByUser();

    std::shared_ptr<QSettings> preferences_;
    RecentPreferenceMap selectionsStore_;
    PublicationDateText dateText_;
    QSplitter* split_;
    PublicationPostList* postsList_;
    ArticleReaderViewController* articleReader_;
    std::weak_ptr<ChannelRefreshing> channelManager_;
    std::shared_ptr<ReaderURLOpener> urlOpener_;
    std::shared_ptr<ReaderImageLoading> imageLoader_;
    std::unordered_map<QUuid, ChannelURL, UUIDHash> endpoints_;
    QString sessionKey_;
    QHash<QString, QUuid> selections_;
    // Also the guard while the interface selects a row itself (`restoring`).
    ReaderSelectionHandOver<QUuid> postLoad_;
};

} // namespace orrisweave
