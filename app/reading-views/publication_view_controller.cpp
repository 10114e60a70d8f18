/*
 * Shows a view's published posts beside the article of the selected one, and stores the choice for
 * the next time. showPublication sets the session key, the article addresses and the list's posts,
 * on which the later steps rely, then picks a row and has showPost load it. A selection made by
 * the user goes through selectionChangedByUser instead, which stores the post at once and leaves
 * the load to postLoad_. Both ways meet in loadArticle, which looks up the address and passes it
 * to the embedded reader.
 */
#include "app/reading-views/publication_view_controller.h"

#include "app/collections/reader_image_loader.h"
#include "app/collections/reader_image_view.h"
#include "app/reading-views/article_reader_view_controller.h"
#include "app/reading-views/publication_post_list.h"
#include "app/shell/reader_key_view_loop.h"
#include "app/shell/reader_url_opener.h"
#include "core/model/contract_error.h"
#include "core/model/decoding/content_page_resources.h"
#include "core/reading/post_resolver.h"

#include <QItemSelectionModel>
#include <QSplitter>
#include <QVBoxLayout>

namespace orrisweave {

using namespace Qt::StringLiterals;

const QString PublicationViewController::selectionsKey = u"PublicationSelections"_s;
const QString PublicationViewController::noPostsMessage = u"No posts"_s;
const QString PublicationViewController::articleUnavailableMessage = u"Article unavailable."_s;

namespace {

// Given to the selections store as its test of a value: only a string that parses as a UUID
// passes.
bool isPostIDValue(const QVariant& value) {
    return value.typeId() == QMetaType::QString && parseUUIDText(value.toString()).has_value();
}

QHash<QString, QUuid> selectionsFrom(const QVariantMap& stored) {
    QHash<QString, QUuid> selections;
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry) {
        // An entry that does not parse is skipped alone, so the other remembered posts survive it.
        if (const std::optional<QUuid> post = parseUUIDText(entry.value().toString())) {
            selections.insert(entry.key(), *post);
        }
    }
    return selections;
}

// The empty result leaves showPublication without a row, and the reader then shows noPostsMessage.
// Exceptions of other types pass through to the caller.
std::vector<ChannelPost> publishedPosts(const ChannelSnapshot& snapshot, const ChannelView& view) {
    try {
        return ChannelPostResolver::validatePublicationContract(snapshot, view);
    } catch (const ChannelContractError&) {
        // A view that breaks the publication contract lists nothing.
        return {};
    }
}

} // namespace

const QString& PublicationViewController::selectionDidChangeNotification() {
    return ArticleReaderViewController::selectionDidChangeNotification;
}

// The order of the members counts: preferences_ takes over the parameter before the store and the
// reader copy it, and dateText_ exists before the list takes a reference to it. A load that
// postLoad_ starts never answers a requested refresh, as its callback leaves that argument at
// false.
PublicationViewController::PublicationViewController(std::shared_ptr<QSettings> preferences,
                                                     PublicationArticleCache cache,
                                                     ChannelTransferConfiguration transfer,
                                                     QWidget* parent)
    : QWidget(parent), preferences_(std::move(preferences)),
      selectionsStore_(preferences_, selectionsKey, maximumRememberedSelections, isPostIDValue),
      split_(new QSplitter(Qt::Horizontal, this)),
      postsList_(new PublicationPostList(dateText_, this)),
      articleReader_(new ArticleReaderViewController(preferences_, std::move(cache),
                                                     std::move(transfer), this)),
      urlOpener_(std::make_shared<WorkspaceReaderURLOpener>()), imageLoader_(sharedImageLoader()),
      postLoad_([this](const QUuid& postID) { loadArticle(postID); }) {
    setObjectName(u"publication"_s);
    split_->setObjectName(u"publication-split"_s);
    // Together with the minimum widths, this keeps either pane from being dragged shut.
    split_->setChildrenCollapsible(false);

    auto* postsPane = new QWidget(split_);
    auto* postsLayout = new QVBoxLayout(postsPane);
    postsLayout->setContentsMargins(0, 0, 0, 0);
    postsLayout->addWidget(postsList_);
    postsList_->setObjectName(u"publication-posts"_s);
    postsList_->setAccessibleName(u"Posts"_s);
    postsPane->setMinimumWidth(minimumPaneWidth);
    articleReader_->setMinimumWidth(minimumPaneWidth);
    split_->addWidget(postsPane);
    split_->addWidget(articleReader_);
    // F6 goes from the posts to the article.
    markReaderPane(*postsPane);
    markReaderPane(*articleReader_);
    // Width gained by resizing goes to the article; the posts keep theirs.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split_);

    // The signal also comes when the code selects a row, so the slot has to tell the two apart.
    // The connection holds for the selection model the list has now; giving the list another one
    // would cut it.
    connect(postsList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChangedByUser(); });
    // The mouse press has already changed the selection and queued the post; the click signal
    // follows on release and ends the wait.
    connect(postsList_, &QAbstractItemView::clicked, this, [this] { postLoad_.handOverNow(); });
    selections_ = selectionsFrom(selectionsStore_.read());
}

PublicationViewController::~PublicationViewController() = default;

QString PublicationViewController::sessionKeyFor(const QUuid& channelID, const QUuid& viewID) {
    return upperCaseUUIDText(channelID) + u'/' + upperCaseUUIDText(viewID);
}

const std::vector<ChannelPost>& PublicationViewController::posts() const {
    return postsList_->posts();
}

void PublicationViewController::setChannelManager(std::weak_ptr<ChannelRefreshing> manager) {
    channelManager_ = manager;
    articleReader_->setChannelManager(std::move(manager));
}

void PublicationViewController::setURLOpener(std::shared_ptr<ReaderURLOpener> opener) {
    // Null is ignored, so the opener in use stays. The pointer is copied here first because the
    // next line moves it away.
    if (opener) {
        urlOpener_ = opener;
        articleReader_->setURLOpener(std::move(opener));
    }
}

void PublicationViewController::setImageLoader(std::shared_ptr<ReaderImageLoading> loader) {
    // Null keeps the present loader. A new one reaches the rows at the next showPublication, as
    // cells already built were made with the old one.
    if (loader) {
        imageLoader_ = std::move(loader);
    }
}

void PublicationViewController::showPublication(const ChannelSnapshot& snapshot,
                                                const ChannelView& view,
                                                const std::optional<ChannelURL>& manifestURL,
                                                bool answersRequestedRefresh) {
    // Set before a post is shown, because rememberPost stores under this key.
    sessionKey_ = sessionKeyFor(snapshot.channel.id, view.id);
    std::vector<ChannelPost> posts = publishedPosts(snapshot, view);

    // Cleared even without a manifest address, so that no address of the previous view stays
    // behind.
    endpoints_.clear();
    if (manifestURL) {
        for (const ChannelPost& post : posts) {
            // A post without an address gets no entry, which loadArticle later reads as an
            // unavailable article.
            if (std::optional<ChannelURL> address =
                    ChannelArticleEndpoints::postURL(snapshot, view, post.id, *manifestURL)) {
                endpoints_.insert_or_assign(post.id, std::move(*address));
            }
        }
    }

    // With posts A, B and C, a remembered C gives row 2, while a remembered D that is no longer
    // listed gives row 0. Without posts there is no row.
    std::optional<int> row;
    if (!posts.empty()) {
        row = 0;
        if (const auto remembered = selections_.constFind(sessionKey_);
            remembered != selections_.cend()) {
            const auto match = std::find_if(posts.cbegin(), posts.cend(), [&](const auto& post) {
                return post.id == remembered.value();
            });
            if (match != posts.cend()) {
                row = static_cast<int>(match - posts.cbegin());
            }
        }
    }
    // Selecting a row here emits the same signal as the user's choice. Inside this call
    // selectionChangedByUser returns early; otherwise the post would be queued as well as loaded
    // by showPost below.
    postLoad_.selectElsewhere([&] {
        postsList_->setPosts(std::move(posts), imageLoader_);
        // Follows setPosts, which builds the new rows' views. deactivateSurface makes the same
        // call with false.
        ReaderImageView::updateImageViews(true, postsList_);
        postsList_->selectRow(row);
    });
    // Reads the posts back from the list, so it has to follow setPosts; the local vector has been
    // moved from.
    showPost(row, answersRequestedRefresh);
}

void PublicationViewController::deactivateSurface() {
    // Cancelled first, so that a waiting load cannot put an article into the reader after its
    // reset.
    postLoad_.cancel();
    articleReader_->resetReader();
    ReaderImageView::updateImageViews(false, postsList_);
}

void PublicationViewController::selectionChangedByUser() {
    if (postLoad_.isSelecting()) {
        return;
    }
    // Showing that there is no post costs nothing.
    const std::optional<QUuid> post = selectedPostID();
    if (!post) {
        // Otherwise a post queued earlier would still load and replace the message.
        postLoad_.cancel();
        showPost(std::nullopt);
        return;
    }
    // Remembered at once, so that showing the Publication again selects it; only loading it
    // waits for the keys to rest.
    rememberPost(*post);
    postLoad_.moved(*post);
}

std::optional<QUuid> PublicationViewController::selectedPostID() const {
    const std::optional<int> row = postsList_->selectedRow();
    const std::vector<ChannelPost>& shown = posts();
    // The row is checked against the posts now listed, so a missing or outdated row gives no post
    // instead of a read past the end.
    if (!row || *row < 0 || static_cast<size_t>(*row) >= shown.size()) {
        return std::nullopt;
    }
    return shown[static_cast<size_t>(*row)].id;
}

void PublicationViewController::showPost(std::optional<int> row, bool answersRequestedRefresh) {
    const std::vector<ChannelPost>& shown = posts();
    if (!row || *row < 0 || static_cast<size_t>(*row) >= shown.size()) {
        articleReader_->showArticle(std::nullopt, noPostsMessage);
        return;
    }
    const QUuid& post = shown[static_cast<size_t>(*row)].id;
    // The fallback to the first row is stored too: if the remembered post is gone, row 0's post
    // takes its place under this session key.
    rememberPost(post);
    loadArticle(post, answersRequestedRefresh);
}

void PublicationViewController::rememberPost(const QUuid& postID) {
    // The copy is rebuilt from what write returns instead of being amended, so it follows what the
    // store has kept.
    selections_ = selectionsFrom(selectionsStore_.write(sessionKey_, upperCaseUUIDText(postID)));
}

// Without an address the reader still gets a call, with no endpoint and the message, so the
// previous article does not stay on show.
void PublicationViewController::loadArticle(const QUuid& postID, bool answersRequestedRefresh) {
    std::optional<ChannelURL> endpoint;
    if (const auto address = endpoints_.find(postID); address != endpoints_.end()) {
        endpoint = address->second;
    }
    articleReader_->showArticle(endpoint, articleUnavailableMessage, answersRequestedRefresh);
}

} // namespace orrisweave
