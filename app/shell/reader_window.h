#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSplitter>
#include <chrono>
#include <memory>
#include <optional>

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

// How a first window is shown on its screen: the size of its inside (or the size it is restored
// to from maximised), its minimum, and whether it opens maximised.
struct ReaderWindowFit {
    QSize normal;
    QSize minimum;
    bool maximized = false;

    friend bool operator==(const ReaderWindowFit&, const ReaderWindowFit&) = default;
};

// How a window fits a screen whose free area is `available`, when the window system draws
// `frame` round it: at `preferred` (or `minimum` where that is larger) where the free area has
// room for that with its frame; otherwise maximised, with a normal size that fits the free area
// with its frame and a minimum below the free area less the frame (a window manager offers no
// maximise to a window whose minimum fills that: mutter for one).
// `almostMaximizedShare`, where the window manager has one: the share of the free area above
// which it takes a window, frame included, for almost maximised, maximises it as it first shows
// and restores it to a size of its own, as wide as that share of the free area allows (mutter,
// 0.8), which the minimum may then grow past the screen's edge. There the normal size keeps
// within that share, with the preferred shape, where the minimum allows; where it does not, the
// window opens maximised, at least as wide as the window manager restores it, so that the restore
// only ever shrinks it.
ReaderWindowFit fitWindow(const QRect& available, const QMargins& frame, const QSize& preferred,
                          const QSize& minimum,
                          std::optional<double> almostMaximizedShare = std::nullopt);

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

    // Sizes the window, before it is first shown, for its screen's free area and the frame the
    // window system will draw round it (asked for before the window is mapped where the window
    // manager tells it then; assumedFrame where it does not), as fitWindow says: its preferred
    // size where that fits with the frame; maximised, which the window manager fits to the free
    // area with the frame, where it does not, with a normal size that fits with the frame for
    // when it is restored. On a screen smaller than the window's minimum the minimum gives way to
    // below the free area. Where the window goes is the window manager's choice, and nothing here
    // moves or resizes the window once it is shown: what the user or the window manager does
    // with it then stands. Call it once the window's parts are built: their minimum counts.
    void fitToScreen();

    // How long fitToScreen waits for the window manager to tell the frame: short, since some
    // window managers offer to tell it and never do, and the window waits for it.
    static constexpr std::chrono::milliseconds frameExtentsWait{150};
    // The room left for a frame the window manager does not tell: a title bar and borders as
    // thick as desktops draw them, so that the title bar stays on the screen.
    static constexpr QMargins assumedFrame{8, 48, 8, 8};
    // The share of the free area above which mutter (GNOME's window manager) takes a window for
    // almost maximised.
    static constexpr double mutterAlmostMaximizedShare = 0.8;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab go round the window's own order (readerNextKeyView).
    bool focusNextPrevChild(bool next) override;

private:
    // Focuses the first stop of the next (or previous) part of the window that has one.
    bool focusNextPart(bool next);
    // The frame the window system draws, or will draw, round the window (zero where nothing
    // frames it), in the window's own pixels; none when it does not say.
    std::optional<QMargins> expectedFrameMargins();
    // The window manager's share of the free area above which it takes a window for almost
    // maximised; none where it has none.
    std::optional<double> almostMaximizedShare() const;

    // Gives the focus back to the widget that had it when a sheet came up, where the sheet's
    // closing found the focus where the sheet's coming had put it.
    void returnFocusAfterSheet();

    std::shared_ptr<ReaderNavigationRequests> requests_;
    // The focus when a sheet came up, and where it went then: the toolbar disables its items
    // while a sheet is up, which sends the focus on from a toolbar button that opened the sheet.
    QPointer<QWidget> focusBeforeSheet_;
    QPointer<QWidget> focusDuringSheet_;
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
