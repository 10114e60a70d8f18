#pragma once

#include <QFont>
#include <QStyledItemDelegate>

namespace orrisweave {

// Draws a pin row of the map panel: 56 pixels high, the text 8 pixels in from both sides,
// centred vertically, at most two lines (the second one elided when the text runs on).
class MapPinCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int rowHeight = 56;
    static constexpr int sideInset = 8;
    static constexpr int maximumLines = 2;

    explicit MapPinCellDelegate(QFont font, QObject* parent = nullptr);

    // The lines the text shows in a row of that width.
    static QStringList visibleLines(const QString& text, const QFont& font, double width);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont font_;
};

} // namespace orrisweave
