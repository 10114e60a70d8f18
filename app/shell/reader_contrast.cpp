/*
 * Moves palette colours toward black or white until text reaches a wanted contrast with its
 * backgrounds, and keeps the application's palette that way. Translucent colours are flattened
 * over their background first, since luminance is computed from the colour channels alone. An
 * event filter on the application repeats the work when the palette changes.
 */
#include "app/shell/reader_contrast.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <array>
#include <cmath>

namespace orrisweave {

namespace {

// What text needs against its background to be read (WCAG 2, 1.4.3).
constexpr double readableText = 4.5;
constexpr QPalette::ColorGroup colourGroups[] = {QPalette::Active, QPalette::Inactive,
                                                 QPalette::Disabled};

// Undoes the sRGB curve for one channel between 0 and 1, so that luminance can be summed linearly:
// 0.5 becomes about 0.214.
double linearChannel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// A share of 0 gives `from` and 1 gives `to`; from 0 to 255 at 0.02 gives 5. Alpha is not carried
// over, so the result is opaque.
QColor mixed(const QColor& from, const QColor& to, double share) {
    const auto mix = [share](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * share));
    };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()));
}

} // namespace

QColor opaqueOver(const QColor& colour, const QColor& background) {
    return mixed(background.toRgb(), colour.toRgb(), colour.alphaF());
}

double relativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linearChannel(rgb.redF()) + 0.7152 * linearChannel(rgb.greenF()) +
           0.0722 * linearChannel(rgb.blueF());
}

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    // The order of the two colours doesn't matter. Equal colours give 1, black with white gives
    // 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

double lowestContrast(const QColor& colour, std::span<const QColor> backgrounds) {
    // 21 is the highest ratio there is, so with no backgrounds every colour passes.
    double lowest = 21.0;
    for (const QColor& background : backgrounds) {
        lowest = std::min(lowest, contrastRatio(colour, background));
    }
    return lowest;
}

// Step 0 tries the preferred colour itself, then each step mixes in 2% more, black before white.
// The first candidate that passes on all backgrounds wins, so the change stays small.
QColor colourWithContrast(const QColor& preferred, std::span<const QColor> backgrounds,
                          double ratio) {
    const QColor start = preferred.toRgb();
    // Small steps, so the colour keeps as much of its hue as the backgrounds allow.
    constexpr int steps = 50;
    for (int step = 0; step <= steps; ++step) {
        const double share = double(step) / steps;
        for (const QColor& end : {QColor(Qt::black), QColor(Qt::white)}) {
            const QColor candidate = mixed(start, end, share);
            if (lowestContrast(candidate, backgrounds) >= ratio) {
                return candidate;
            }
        }
    }
    // Reached when no mix passes. With black and white as backgrounds and a ratio of 5, a colour's
    // two contrasts multiply to 21, so one stays below 5; the better extreme is taken then, black
    // on a tie.
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return lowestContrast(black, backgrounds) >= lowestContrast(white, backgrounds) ? black : white;
}

QColor selectedTextColour(const QPalette& palette, QPalette::ColorGroup group) {
    const QColor selection = palette.color(group, QPalette::Highlight);
    return colourWithContrast(
        opaqueOver(palette.color(group, QPalette::HighlightedText), selection), {&selection, 1},
        readableText);
}

QPalette withReadableSelectedText(QPalette palette) {
    for (const QPalette::ColorGroup group : colourGroups) {
        palette.setColor(group, QPalette::HighlightedText, selectedTextColour(palette, group));
    }
    return palette;
}

QPalette withReadableTexts(QPalette palette) {
    palette = withReadableSelectedText(std::move(palette));
    for (const QPalette::ColorGroup group : colourGroups) {
        const std::array<QColor, 3> grounds{palette.color(group, QPalette::Window),
                                            palette.color(group, QPalette::Base),
                                            palette.color(group, QPalette::AlternateBase)};
        const QColor secondary = palette.color(group, QPalette::PlaceholderText);
        // A translucent colour reads as it shows on each of them.
        const bool readable =
            std::all_of(grounds.begin(), grounds.end(), [&](const QColor& ground) {
                return contrastRatio(opaqueOver(secondary, ground), ground) >= readableText;
            });
        // A colour that already reads is left alone and keeps its alpha. Otherwise it is flattened
        // over Base as the starting point, because the search ignores alpha, and the replacement
        // is opaque.
        if (!readable) {
            palette.setColor(
                group, QPalette::PlaceholderText,
                colourWithContrast(opaqueOver(secondary, grounds[1]), grounds, readableText));
        }
    }
    return palette;
}

namespace {

// Keeps the application's palette readable: the desktop may give it other colours at any time
// (a switch to a dark theme, say), and each change is made readable in turn.
class ApplicationTextContrast final : public QObject {
public:
    explicit ApplicationTextContrast(QObject* parent) : QObject(parent) {
        apply();
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // setPalette() can deliver this event before it returns; the flag keeps apply() from being
        // entered again by its own change.
        if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp && !applying_) {
            apply();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void apply() {
        const QPalette current = QGuiApplication::palette();
        const QPalette readable = withReadableTexts(current);
        if (readable != current) {
            applying_ = true;
            QGuiApplication::setPalette(readable);
            applying_ = false;
        }
    }

    bool applying_ = false;
};

} // namespace

void keepApplicationTextsReadable() {
    // The static initializer runs once, so later calls add no second filter. The application must
    // exist at the first call, as it becomes the filter's parent and owner.
    static const bool kept = [] {
        new ApplicationTextContrast(qApp);
        return true;
    }();
    Q_UNUSED(kept);
}

} // namespace orrisweave
