#pragma once

#include "app/collections/reader_image_loading.h"

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QProgressBar;

namespace orrisweave {

// Shows a published image: a fallback symbol until the image has loaded, which it asks for only
// while it is showing (it has a size, it and its ancestors are shown in a window that is not
// minimised, it intersects the viewport of every scroll area around it, and its interface is
// active). It gives up a load once it stops showing, and drops results that come back after it
// was given other content. The state and its accessibility description:
//   idle "Image not loaded", loading "Loading image" (with a spinner), loaded "Image loaded",
//   unavailable "Image unavailable" (any failure; the fallback stays).
// A loaded or unavailable view never loads again by itself: only showImage brings it back.
class ReaderImageView final : public QWidget {
    Q_OBJECT

public:
    enum class State { idle, loading, loaded, unavailable };
    enum class Scaling { proportionallyUpOrDown, proportionallyDown };

    // The fallback is the symbol of that name, drawn where the icon theme lacks it; none without a
    // name.
    explicit ReaderImageView(std::optional<QString> fallbackSymbol = std::nullopt,
                             QWidget* parent = nullptr);
    ~ReaderImageView() override;

    // Gives the view new content, the one way owners do: cancels the load under way, takes the
    // target, address (none when there is no image), pixel size and loader, puts the fallback
    // back, returns to idle and loads if it is showing.
    void showImage(std::optional<QUuid> targetID, std::optional<ChannelURL> publishedURL,
                   int pixelSize, std::shared_ptr<ReaderImageLoading> loader);

    // Starts a load when the view is showing and idle with everything it needs; cancels the
    // load under way, back to idle, when it is not showing. Runs by itself on moves, resizes,
    // showing and hiding of the view and its ancestors, and on the window's state changes.
    void updateImageVisibility();
    // Drops the load under way (its outcome is ignored); the state stays as it is.
    void cancelLoading();

    // Whether the owning interface is active; an inactive view never loads.
    void setActive(bool active) { isActive_ = active; }
    bool isActive() const { return isActive_; }
    // Called with every state set, also an unchanged one.
    void setOnStateChange(std::function<void(State)> handler) {
        onStateChange_ = std::move(handler);
    }
    void setScaling(Scaling scaling);

    State state() const { return state_; }
    bool isLoading() const { return loadTask_ != nullptr; }
    bool isShowing() const;
    // The loaded image; none while the fallback is shown.
    const std::optional<QPixmap>& loadedImage() const { return loadedImage_; }
    // Whether the shown image is drawn in the secondary text colour (the fallback symbol).
    bool isTinted() const { return isTinted_; }
    const std::optional<QUuid>& targetID() const { return targetID_; }
    const std::optional<ChannelURL>& publishedURL() const { return publishedURL_; }
    int pixelSize() const { return pixelSize_; }

    // Sets every image view at or under `root` (depth first) active or inactive and updates it:
    // interfaces call it with false when they are deactivated or drop views, and with true once
    // their views are on screen again.
    static void updateImageViews(bool active, QWidget* root);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct LoadRequest {
        ChannelURL url;
        int pixelSize;
        quint64 generation;
        QUuid targetID;
    };

    void setImageState(State state);
    void startLoading();
    static QCoro::Task<void> runLoad(QPointer<ReaderImageView> view,
                                     std::shared_ptr<ReaderImageLoading> loader,
                                     LoadRequest request, TaskCancellationHandle cancellation);
    void finishLoading(const LoadRequest& request, std::optional<QPixmap> image);
    void watchAncestors();
    QRect imageRect(const QSize& imageSize) const;

    State state_ = State::idle;
    std::optional<QUuid> targetID_;
    std::optional<ChannelURL> publishedURL_;
    TaskCancellationHandle loadTask_;
    quint64 generation_ = 0;
    std::shared_ptr<ReaderImageLoading> loader_;
    int pixelSize_ = 80;
    QIcon fallback_;
    std::optional<QPixmap> loadedImage_;
    bool isTinted_ = true;
    Scaling scaling_ = Scaling::proportionallyUpOrDown;
    QProgressBar* progress_;
    std::function<void(State)> onStateChange_;
    bool isActive_ = true;
    QList<QPointer<QWidget>> watchedAncestors_;
};

} // namespace orrisweave
