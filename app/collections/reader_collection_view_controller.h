#pragma once

#include "app/collections/reader_detail_view_controller.h"
#include "app/collections/reader_image_loading.h"
#include "app/collections/reader_placement_table_view.h"
#include "app/shell/reader_surface.h"
#include "core/model/channel_url.h"
#include "core/model/channel_view_kind.h"
#include "core/model/uuid_text.h"
#include "core/reading/presentation_resolver.h"
#include "core/reading/reading_presentation.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSettings>
#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QClipboard;
class QMenu;
class QSplitter;

namespace orrisweave {

class ReaderCollectionColumnView;
class ReaderCollectionNavigating;
class ReaderColumnScrollView;
class ReaderColumnStackView;
class ReaderURLOpener;

// The one controller behind Browse and Bookmarks. It turns the reading presentation the content
// area hands it into columns of placement tables with the item detail pane beside them, keeps
// scroll positions per collection and per item, and turns the reader's selections, clicks,
// activations, context menus and link buttons into requests to the Channel manager or link
// openings. It never moves the reading location itself.
//
// Browse shows one 300-pixel column per collection of the path in a sideways scrolling strip
// ("browse-columns"), with the detail pane at its end, at least 320 pixels wide and filling what
// the columns leave. Bookmarks shows one column as the list beside the detail pane, split by a
// divider at a fraction of the width ("ReaderBookmarksListFraction", 0.52 by default) that only
// the reader's own moves of the divider change. Main thread only.
class ReaderCollectionViewController : public QWidget,
                                       public ReaderSurface,
                                       private ReaderPlacementTableDataSource {
    Q_OBJECT

public:
    static constexpr double defaultListFraction = 0.52;
    static constexpr int detailMinimumWidth = 320;

    // `interface` is browse or bookmarks; `preferences` is where Bookmarks keeps its divider.
    ReaderCollectionViewController(ChannelViewKind interface,
                                   std::shared_ptr<QSettings> preferences,
                                   QWidget* parent = nullptr);
    ~ReaderCollectionViewController() override;

    // Services the content area sets. A Browse controller needs its manager before it presents.
    void setChannelManager(std::shared_ptr<ReaderCollectionNavigating> manager);
    void setURLOpener(std::shared_ptr<ReaderURLOpener> opener);
    // Also the detail pane's loader.
    void setImageLoader(std::shared_ptr<ReaderImageLoading> loader);

    // Shows `presentation`: rebuilds the columns (reloading a table only when its collection or
    // rows changed), updates the detail pane when the item or collection changed, restores the
    // saved scroll positions and gives the list focus. Resumes a deactivated controller.
    void present(const ChannelReadingPresentation& presentation);
    // Saves the scroll positions (once), stops every image view and marks the controller
    // suspended until the next present.
    void deactivateSurface() override;
    // Forgets what it keeps for Channels not in `channelIDs`: scroll positions, link errors and
    // attempts, the shown presentation, the detail, the columns' rows and the cached resolver.
    // The columns stay on screen, empty.
    void pruneState(const std::unordered_set<QUuid, UUIDHash>& channelIDs);

    ChannelViewKind interface() const { return interface_; }
    const std::optional<ChannelReadingPresentation>& presentation() const { return presentation_; }
    bool isSuspended() const { return suspended_; }
    double dividerFraction() const { return dividerFraction_; }
    QSplitter* splitView() const { return splitView_; }
    // Browse only; null in Bookmarks.
    ReaderColumnScrollView* columnScrollView() const { return columnScrollView_; }
    ReaderDetailViewController* detailController() const { return detailController_; }
    int columnCount() const { return static_cast<int>(columns_.size()); }
    ReaderCollectionColumnView* columnView(int index) const;
    // The table of the last column; the root column's when there is none.
    ReaderPlacementTableView* currentTableView() const;
    // The placement the presentation selects; none without one.
    std::optional<ChannelPlacementPresentation> selectedPlacement() const;

    // Opens `url` for the placement (the presentation's selected one when none is given) of
    // `presentation` (the shown one when none), recording its failure under that item and link;
    // only the newest attempt per item and link may write its outcome.
    void openLink(const ChannelURL& url, std::optional<QUuid> placementID,
                  std::optional<ChannelReadingPresentation> presentation);
    // Opens the selected collection, or (Bookmarks) its link, or moves focus into the detail pane.
    void activateSelectedPlacement();
    // The menu a secondary click on `row` (-1 for none) of `table` offers; null for none.
    QMenu* placementContextMenu(int row, ReaderPlacementTableView* table);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct CollectionKey {
        QUuid channel;
        QUuid view;
        std::vector<QUuid> path;
        friend bool operator==(const CollectionKey&, const CollectionKey&) = default;
    };
    struct DetailKey {
        CollectionKey collection;
        QUuid placement;
        friend bool operator==(const DetailKey&, const DetailKey&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const CollectionKey& key) const noexcept;
        std::size_t operator()(const DetailKey& key) const noexcept;
    };
    struct Column {
        QPointer<ReaderCollectionColumnView> view;
        std::optional<ChannelReadingPresentation> presentation;
    };
    struct CachedResolver {
        QUuid channel;
        QUuid revision;
        ChannelPresentationResolver resolver;
    };
    using Attempts = std::unordered_map<ChannelURL, QUuid>;

    static CollectionKey collectionKey(const ChannelReadingPresentation& presentation);
    static bool samePlacements(const ChannelReadingPresentation& a,
                               const ChannelReadingPresentation& b);

    // Building and laying out.
    void buildViews();
    void configureColumn(ReaderCollectionColumnView* view);
    ReaderCollectionColumnView* makeColumnView();
    void layoutColumnStrip();
    // Scrolls the strip to show `view` whole, at once when the strip is on screen, else at its
    // first layout there.
    void revealInStrip(QWidget* view);
    void applyPendingReveal();
    void placeDivider();
    void dividerMoved();
    bool isInWindow() const;

    // Columns and state.
    std::vector<ChannelReadingPresentation>
    columnPresentations(const ChannelReadingPresentation& presentation);
    void rebuildColumns(const ChannelReadingPresentation& presentation);
    void removeLastColumn();
    void saveScrollOffsets();
    void restoreScrollOffsets();
    std::optional<DetailKey> selectedDetailKey() const;
    void applyPendingListFocus();
    void showSelectedDetail();
    void scrollDetailIntoView();
    void focusDetail();
    // Browse: makes `table` the column that Tab and Shift+Tab stop at when they enter the
    // columns; the strip hands its focus to it, and the other columns take focus from clicks
    // and the arrow keys only.
    void makeTabStopColumn(ReaderPlacementTableView* table);

    // Tables, selection and links.
    int numberOfRows(const ReaderPlacementTableView& table) override;
    int heightOfRow(const ReaderPlacementTableView& table, int row) override;
    QWidget* viewForRow(ReaderPlacementTableView& table, int row) override;
    Column* columnOf(const ReaderPlacementTableView* table);
    int columnIndexOf(const ReaderPlacementTableView* table) const;
    const ChannelPlacementPresentation*
    placementPresentation(int row, const ReaderPlacementTableView* table);
    std::optional<QString> linkErrorMessage(const ChannelPlacementPresentation& placement,
                                            const ReaderPlacementTableView* table);
    ReaderPlacementRowAccessibility rowAccessibility(int row,
                                                     const ReaderPlacementTableView* table);
    // What a Bookmarks row's link button does: opens the placement's link, when it has one.
    std::function<void()> rowLinkOpening(const ChannelPlacementPresentation& placement);
    void clickedPlacement(ReaderPlacementTableView* table);
    void tableSelectionDidChange(ReaderPlacementTableView* table);
    void activateColumn(ReaderPlacementTableView* table);
    void moveLeft(ReaderPlacementTableView* table);
    void restoreColumnSelection(const Column& column);
    void reloadPlacementRow(const DetailKey& key, const ChannelURL& url);
    static QCoro::Task<void> runLinkOpening(QPointer<ReaderCollectionViewController> controller,
                                            std::shared_ptr<ReaderURLOpener> opener, ChannelURL url,
                                            DetailKey key, QUuid attempt);
    void finishLinkOpening(const DetailKey& key, const ChannelURL& url, const QUuid& attempt,
                           const std::optional<QString>& failure);
    void copyLink(const ChannelURL& url);
    bool sendSelectPlacement(const std::optional<QUuid>& placementID);
    bool sendSelectPlacementInColumn(const std::optional<QUuid>& placementID,
                                     const std::vector<QUuid>& path);
    bool sendDescendIntoCollection(const QUuid& placementID);

    const ChannelViewKind interface_;
    const std::shared_ptr<QSettings> preferences_;
    QSplitter* splitView_ = nullptr;
    QWidget* listPane_ = nullptr;
    ReaderCollectionColumnView* rootColumnView_ = nullptr;
    std::vector<Column> columns_;
    ReaderColumnScrollView* columnScrollView_ = nullptr;
    ReaderColumnStackView* columnStrip_ = nullptr;
    ReaderDetailViewController* detailController_ = nullptr;
    std::optional<ChannelReadingPresentation> presentation_;
    std::shared_ptr<ReaderCollectionNavigating> channelManager_;
    std::shared_ptr<ReaderURLOpener> urlOpener_;
    std::shared_ptr<ReaderImageLoading> imageLoader_;
    QClipboard* pasteboard_;
    bool restoring_ = false;
    QPointer<ReaderPlacementTableView> selectingTable_;
    QPointer<ReaderPlacementTableView> tabStopTable_;
    QMetaObject::Connection focusFollower_;
    std::unordered_map<CollectionKey, int, KeyHash> listOffsets_;
    std::unordered_map<DetailKey, int, KeyHash> detailOffsets_;
    std::unordered_map<DetailKey, ReaderLinkErrors, KeyHash> errors_;
    std::unordered_map<DetailKey, Attempts, KeyHash> attempts_;
    bool suspended_ = false;
    bool pendingListFocus_ = false;
    bool dividerInitialized_ = false;
    int lastSplitWidth_ = 0;
    int lastColumnViewportWidth_ = 0;
    bool layingOutColumns_ = false;
    QPointer<QWidget> pendingReveal_;
    std::optional<CachedResolver> columnResolver_;
    bool adjustingDivider_ = false;
    double dividerFraction_ = defaultListFraction;
};

// The Browse interface: the collection controller built for browse.
class BrowseViewController final : public ReaderCollectionViewController {
    Q_OBJECT

public:
    explicit BrowseViewController(std::shared_ptr<QSettings> preferences, QWidget* parent = nullptr)
        : ReaderCollectionViewController(ChannelViewKind::browse, std::move(preferences), parent) {}
};

// The Bookmarks interface: the collection controller built for bookmarks.
class BookmarksViewController final : public ReaderCollectionViewController {
    Q_OBJECT

public:
    explicit BookmarksViewController(std::shared_ptr<QSettings> preferences,
                                     QWidget* parent = nullptr)
        : ReaderCollectionViewController(ChannelViewKind::bookmarks, std::move(preferences),
                                         parent) {}
};

} // namespace orrisweave
