#pragma once

#include "app/shell/sidebar_cell_content.h"

#include <QColor>
#include <QIcon>
#include <QWidget>

namespace orrisweave {

class ReaderSpinner;

// The update dot: a filled 7-pixel circle in its colour.
class SidebarUpdateIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit SidebarUpdateIndicator(QWidget* parent = nullptr);

    const QColor& color() const { return color_; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// A symbol from the icon theme drawn in one tint colour.
class SidebarSymbolView final : public QWidget {
    Q_OBJECT

public:
    explicit SidebarSymbolView(QWidget* parent = nullptr);

    // The icon-theme name shown, empty for none.
    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    const QColor& tint() const { return tint_; }
    void setTint(const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QIcon icon_;
    QColor tint_;
};

// One line of text in the direction of its own script, elided at its end when it does not fit.
class SidebarTitleLabel final : public QWidget {
    Q_OBJECT

public:
    explicit SidebarTitleLabel(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // The text as drawn at the current width.
    QString displayedText() const;
    const QColor& textColor() const { return color_; }
    void setTextColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
};

// The cell that draws one sidebar row: a symbol, a one-line title, a warning symbol while the
// Channel's refresh has failed and, at the trailing end, an activity slot holding the update
// dot or the refresh spinner. The sidebar reuses cells for
// other rows; `configure` sets every part, so nothing of an earlier row remains.
class SidebarCellView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int symbolSide = 20;
    static constexpr int slotSide = 16;
    static constexpr int dotSide = 7;

    explicit SidebarCellView(QWidget* parent = nullptr);

    void configure(const SidebarCellContent& content);

    // Emphasised: the row is selected in the focused outline, drawn in the selected-text colour.
    bool isEmphasized() const { return emphasized_; }
    void setEmphasized(bool emphasized);
    bool isStatus() const { return isStatus_; }

    SidebarTitleLabel* titleLabel() const { return titleLabel_; }
    SidebarSymbolView* symbolView() const { return symbolView_; }
    SidebarSymbolView* failureSymbol() const { return failureSymbol_; }
    SidebarUpdateIndicator* updateIndicator() const { return updateIndicator_; }
    ReaderSpinner* refreshSpinner() const { return refreshSpinner_; }
    QWidget* activitySlot() const { return activitySlot_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    SidebarTitleLabel* titleLabel_;
    SidebarSymbolView* symbolView_;
    SidebarSymbolView* failureSymbol_;
    SidebarUpdateIndicator* updateIndicator_;
    ReaderSpinner* refreshSpinner_;
    QWidget* activitySlot_;
    bool isStatus_ = false;
    bool emphasized_ = false;
};

} // namespace orrisweave
