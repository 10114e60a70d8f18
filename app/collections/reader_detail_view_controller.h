#pragma once

#include "app/collections/reader_image_loading.h"
#include "core/model/channel_snapshot.h"
#include "core/model/channel_url.h"
#include "core/model/channel_view_kind.h"
#include "core/reading/placement_presentation.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace orrisweave {

class ReaderDetailScrollView;
class ReaderFlippedView;

// The message of the last failed opening of each link of one item.
using ReaderLinkErrors = std::unordered_map<ChannelURL, QString>;

// The item detail pane of Browse and Bookmarks: everything about the selected placement (title,
// kind, summary, published image, a collection's item count, its link with Open in Browser and
// Copy Link, a record's remaining fields), or a placeholder when nothing is selected. It rebuilds
// its whole content for every placement it is given and keeps only the labels in which link
// errors show. What it cannot do itself (open or copy a link, open a collection) it asks its
// owner through the three actions; each control holds the pane weakly.
class ReaderDetailViewController final : public QWidget {
    Q_OBJECT

public:
    // `interface` is browse or bookmarks; any other kind is built as browse.
    explicit ReaderDetailViewController(ChannelViewKind interface, QWidget* parent = nullptr);
    ~ReaderDetailViewController() override;

    // Replaces the content: `placement` (none for the placeholder) with the stored link-open
    // errors of that item. `snapshot` is the one the placement points into, kept while shown.
    void showPlacementDetail(std::optional<ChannelPlacementPresentation> placement,
                             const ReaderLinkErrors& linkErrors, ChannelSnapshotPtr snapshot);
    // Shows (a message) or hides (none) the error line of the link section for `url`; nothing
    // when no section for it is shown.
    void updateLinkError(const std::optional<QString>& message, const ChannelURL& url);

    ReaderDetailScrollView* scrollView() const { return scrollView_; }
    // The title label while a placement is shown: where keyboard focus enters the pane.
    QWidget* firstDetailControl() const { return firstDetailControl_; }
    const std::optional<ChannelPlacementPresentation>& placement() const { return placement_; }

    const std::shared_ptr<ReaderImageLoading>& imageLoader() const { return imageLoader_; }
    void setImageLoader(std::shared_ptr<ReaderImageLoading> loader) {
        imageLoader_ = std::move(loader);
    }

    void setOpenURL(std::function<void(const ChannelURL&)> action) { openURL_ = std::move(action); }
    void setCopyURL(std::function<void(const ChannelURL&)> action) { copyURL_ = std::move(action); }
    void setOpenCollection(std::function<void()> action) { openCollection_ = std::move(action); }

    // The menu of a link section's address: "Open in Browser" and "Copy Link", enabled for
    // addresses a browser may open. The caller owns it.
    QMenu* linkContextMenu(const ChannelURL& url);

private:
    // A text of the pane, named `name`; at most `longest` characters show until the reader asks
    // for the whole. Answers its label.
    QLabel* addDetailLabel(const QString& text, const QFont& font, QPalette::ColorRole color,
                           const QString& name, qsizetype longest);
    void addDetailImage(const ChannelURL& url, const QString& title);
    void buildLinkSection(const ChannelURL& url);
    void addFieldRow(const ChannelPresentedField& field);
    void clearContent();
    void layoutContent();
    void runOpenURL(const ChannelURL& url);
    void runCopyURL(const ChannelURL& url);

    ChannelViewKind interface_;
    QString prefix_;
    ReaderDetailScrollView* scrollView_;
    ReaderFlippedView* document_;
    QVBoxLayout* stack_;
    std::shared_ptr<ReaderImageLoading> imageLoader_;
    std::unordered_map<ChannelURL, QPointer<QLabel>> errorLabels_;
    QPointer<QWidget> firstDetailControl_;
    std::optional<ChannelPlacementPresentation> placement_;
    ChannelSnapshotPtr snapshot_;
    std::function<void(const ChannelURL&)> openURL_;
    std::function<void(const ChannelURL&)> copyURL_;
    std::function<void()> openCollection_;
};

} // namespace orrisweave
