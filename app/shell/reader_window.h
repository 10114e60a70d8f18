#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSplitter>
#include <memory>

class QKeyEvent;

namespace orrisweave {

class ChannelManager;

// The three moves the window's keys ask for.
enum class ReaderNavigationMove { back, forward, enclosingCollection };

// Where the window sends its navigation keys; the channel manager in the application.
class ReaderNavigationRequests {
public:
    virtual ~ReaderNavigationRequests() = default;

    // Performs the move; false when nobody is there to take it any more.
    virtual bool navigate(ReaderNavigationMove move) = 0;

protected:
    ReaderNavigationRequests() = default;
    ReaderNavigationRequests(const ReaderNavigationRequests&) = default;
    ReaderNavigationRequests& operator=(const ReaderNavigationRequests&) = default;
};

// Where a window of `preferred` size goes on a screen whose free area is `available`, when the
// window system draws `frame` around it: the rectangle of the window's inside, centred in the free
// area with its frame. It is no larger than the free area allows, and no smaller than `minimum`
// unless the free area itself is smaller: then it fits the free area anyway.
QRect fittedWindowGeometry(const QRect& available, const QMargins& frame, const QSize& preferred,
                           const QSize& minimum);

// The one reader window: the sidebar and the content area side by side in a splitter, the
// toolbar and the menu bar. Ctrl+[ goes back, Ctrl+] forward and Ctrl+Up to the enclosing
// collection, unless a sheet is up or other modifiers are held. Tab and Shift+Tab go round the
// toolbar, the sidebar and the content area, and a ring marks the focused widget while the
// keyboard is in use (ReaderFocusRing). F6 moves the focus to the next of those three parts
// (Shift+F6 to the previous one), F10 opens the first menu of the menu bar. Main thread only.
class ReaderWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int minimumContentWidth = 820;
    static constexpr int minimumContentHeight = 540;
    // The size of the first window, where the screen has room for it.
    static constexpr QSize preferredSize{1100, 720};

    explicit ReaderWindow(QWidget* parent = nullptr);
    ~ReaderWindow() override;

    // The manager the keys go to; held weakly.
    void setChannelManager(ChannelManager* manager);
    // Another receiver of the keys (tests); replaces the manager's.
    void setNavigationRequests(std::shared_ptr<ReaderNavigationRequests> requests);

    // Takes the key press when it is one of the three navigation keys and may be taken now.
    bool performKeyEquivalent(const QKeyEvent& event);
    // Takes F6, Shift+F6 and F10 when they can do something now.
    bool performWindowKey(const QKeyEvent& event);

    // Gives the window its preferred size where its screen's free area has room, and fits it,
    // frame included, into that area where it has not; on a screen smaller than the window's
    // minimum the window's minimum gives way. Call it once the window's parts are built: their
    // minimum counts. Where the window system tells the frame only once the window is shown, the
    // window fits itself again then.
    void fitToScreen();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab go round the window's own order (readerNextKeyView).
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Focuses the first stop of the next (or previous) part of the window that has one.
    bool focusNextPart(bool next);
    QMargins frameMargins() const;
    // Fits the window again once the frame it was fitted without is known.
    void fitAgainOnceFramed();

    // Gives the focus back to the widget that had it when a sheet came up, where the sheet's
    // closing found the focus where the sheet's coming had put it.
    void returnFocusAfterSheet();

    std::shared_ptr<ReaderNavigationRequests> requests_;
    // The focus when a sheet came up, and where it went then: the toolbar disables its items
    // while a sheet is up, which sends the focus on from a toolbar button that opened the sheet.
    QPointer<QWidget> focusBeforeSheet_;
    QPointer<QWidget> focusDuringSheet_;
    // Whether the window was fitted before its frame was known.
    bool fitWithoutFrame_ = false;
};

// The splitter of the sidebar and the content area, sized as the window wants it: the sidebar
// 220 to 320 pixels wide, first at 0.22 of the splitter's width, the content area at least 500
// wide and taking every later change of the window's width.
class ReaderMainSplitter final : public QSplitter {
    Q_OBJECT

public:
    static constexpr int sidebarMinimumWidth = 220;
    static constexpr int sidebarMaximumWidth = 320;
    static constexpr double sidebarFraction = 0.22;
    static constexpr int contentMinimumWidth = 500;

    // Takes ownership of both widgets.
    ReaderMainSplitter(QWidget* sidebar, QWidget* content, QWidget* parent = nullptr);

    QWidget* sidebar() const { return widget(0); }
    QWidget* content() const { return widget(1); }
    // The sidebar width the fraction asks for at `totalWidth`, within its bounds.
    static int preferredSidebarWidth(int totalWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool sized_ = false;
};

} // namespace orrisweave
