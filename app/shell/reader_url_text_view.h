#pragma once

#include "core/model/channel_url.h"

#include <QTextBrowser>
#include <functional>

namespace orrisweave {

// A read-only, selectable view of one web address, drawn as a link in the secondary text colour
// (or, on request, in the link colour with an underline) and wrapped at any character (long
// addresses break anywhere, never with an ellipsis). Its height follows its width, at least 18
// pixels. A click on the link runs `openLink` and nothing else: the view never opens the address
// itself. Laid out by its owner's layout, which gives it its width.
//
// From the keyboard the view is one stop: Tab and Shift+Tab pass on to the window's next or
// previous stop (the text view's own walk from link to link would keep Shift+Tab on its one
// link), and Return, Enter or Space open the link.
class ReaderURLTextView final : public QTextBrowser {
    Q_OBJECT

public:
    static constexpr int minimumHeight = 18;

    ReaderURLTextView(const ChannelURL& url, std::function<void()> openLink,
                      QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    // The height the text needs at `width` (at least 1 pixel), rounded up, at least 18.
    int heightForWidth(int width) const override;
    // No width of its own; the height needed at the current width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Draws the address in the palette's link colour, underlined, where the view stands alone
    // as a link (as under a "Link" heading); the secondary colour without underline otherwise.
    void setLinkStyle(bool linkStyle);
    bool linkStyle() const { return linkStyle_; }

protected:
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTextStyle();

    const std::function<void()> openLink_;
    bool linkStyle_ = false;
};

} // namespace orrisweave
