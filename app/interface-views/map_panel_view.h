#pragma once

#include "core/reading/map_pin.h"
#include "core/reading/map_presentation.h"

#include <QFrame>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

class QGridLayout;
class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace orrisweave {

class MapPinListModel;
class ReaderDetailScrollView;

// The pin panel of the Map interface (320 by 480 pixels): a heading with the view's name, a row
// that reports an unavailable map background with "Retry", a "Back to pins" button, and a body
// that shows the pin list in authored order, the selected pin's detail, or the empty state with
// "Refresh Channel".
//
// The panel keeps no state of what it shows: its owner tells it through showState(),
// showDetail() and setPins(), and hears the user through the signals. Unconnected signals do
// nothing, like buttons without a handler.
class MapPanelView final : public QFrame {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 320;
    static constexpr int defaultHeight = 480;

    explicit MapPanelView(QWidget* parent = nullptr);
    ~MapPanelView() override;

    // Sets the heading (the presentation's name, "Map" without one) and which parts show: the
    // background row when the background is unavailable, "Back to pins" and the detail while the
    // state shows the detail, otherwise the list, or the empty state when there are no pins.
    void showState(const ChannelMapPresentation* presentation, const ChannelMapReaderState& state,
                   bool backgroundUnavailable);
    // Rebuilds the detail for the pin, or empties it. The detail's scroll position is kept when
    // the same pin is shown again and starts at the top for another pin.
    void showDetail(const ChannelMapPin* pin);
    // Reloads the pin list.
    void setPins(std::vector<ChannelMapPin> pins);

    // Selects exactly the row of that pin, or no row (for none or a pin not in the list).
    void selectPinRow(const std::optional<QUuid>& pinID);
    std::optional<QUuid> selectedPinRow() const;
    void scrollToPinRow(const QUuid& pinID);

    // The list's vertical scroll position in pixels; setting it keeps it within the list.
    double listOffset() const;
    void setListOffset(double offset);
    double detailOffset() const;

    // The id (upper-case text) of the pin whose detail was built last; emptying the detail
    // leaves it as it was.
    const QString& detailIdentifier() const { return detailIdentifier_; }

    QListView* pinList() const { return pinList_; }
    MapPinListModel* pinModel() const { return model_; }
    QPushButton* backButton() const { return backButton_; }
    QPushButton* backgroundRetry() const { return backgroundRetry_; }
    QPushButton* refreshButton() const { return refreshButton_; }

Q_SIGNALS:
    void backRequested();
    void retryBackgroundRequested();
    void refreshChannelRequested();
    // The user selected a row with the pointer; not sent for selectPinRow(), nor for moving in
    // the list with the keyboard (Return there is the keyboard's click).
    void pinRowSelected(const QUuid& pinID);
    // The user clicked a row, also one already selected.
    void pinRowClicked(const QUuid& pinID);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeading(QVBoxLayout* stack);
    void buildBackgroundRow(QVBoxLayout* stack);
    void buildList();
    void buildDetail();
    void buildEmptyState();
    void clearDetail();
    // A text named `name`, at most `longest` characters of it until the reader asks for all.
    void addDetailLabel(const QString& text, qsizetype longest, int baseSize, bool semibold,
                        const QString& name);

    MapPinListModel* model_ = nullptr;
    QListView* pinList_ = nullptr;
    ReaderDetailScrollView* detailScrollView_ = nullptr;
    QWidget* body_ = nullptr;
    QGridLayout* bodyLayout_ = nullptr;
    QWidget* detailDocument_ = nullptr;
    QVBoxLayout* detailStack_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* backgroundStatus_ = nullptr;
    QWidget* backgroundRow_ = nullptr;
    QWidget* emptyStack_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* backgroundRetry_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QString detailIdentifier_;
    bool selectingRow_ = false;
};

} // namespace orrisweave
