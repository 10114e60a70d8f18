#pragma once

#include <QVariantAnimation>
#include <QWidget>
#include <chrono>

namespace orrisweave {

// Keeps an article page out of sight while it loads and lays out: a cover in the page's own
// background colour laid over the web view, which fades away to reveal the page. (The web view
// draws through its own surface, so it cannot be made translucent itself.) It never takes mouse
// input, and is hidden once the page shows.
class ArticlePageCurtain final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFadeDuration{180};

    explicit ArticlePageCurtain(QWidget* parent = nullptr);

    // How much of the page shows: 0 covered, 1 uncovered.
    qreal pageOpacity() const { return pageOpacity_; }

    // Covers the page at once, stopping a fade under way.
    void cover();
    // Uncovers the page: over kFadeDuration, or at once when `animated` is false.
    void reveal(bool animated);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setPageOpacity(qreal opacity);

    QVariantAnimation fade_;
    qreal pageOpacity_ = 0;
};

} // namespace orrisweave
