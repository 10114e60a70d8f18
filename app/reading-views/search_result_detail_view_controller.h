#pragma once

#include "core/network/search_page.h"

#include <QList>
#include <QPalette>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace orrisweave {

class ReaderDetailScrollView;

// The content of the popover that shows one search result: its title, its description under a
// "Description" heading and its link under a "Link" heading, in a column that scrolls vertically.
class SearchResultDetailViewController final : public QWidget {
public:
    static constexpr QSize preferredContentSize{420, 340};

    explicit SearchResultDetailViewController(ChannelSearchResult result,
                                              QWidget* parent = nullptr);

    const ChannelSearchResult& result() const { return result_; }
    // Called with the result's address when the link is clicked; nothing happens without it.
    void setOpenURL(std::function<void(const ChannelURL&)> openURL) {
        openURL_ = std::move(openURL);
    }
    // The wrapping labels, in order: title, "Description", the description, "Link".
    const QList<QLabel*>& wrappingLabels() const { return wrappingLabels_; }

    QSize sizeHint() const override { return preferredContentSize; }

private:
    // A text named `name`, at most `longest` characters of it until the reader asks for all.
    QLabel* addLabel(const QString& text, const QFont& font, const QString& name, qsizetype longest,
                     QPalette::ColorRole color = QPalette::WindowText);
    void openLink() const;

    ChannelSearchResult result_;
    ReaderDetailScrollView* scrollView_;
    QVBoxLayout* stack_;
    std::function<void(const ChannelURL&)> openURL_;
    QList<QLabel*> wrappingLabels_;
};

} // namespace orrisweave
