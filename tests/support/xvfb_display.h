#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <memory>

namespace orrisweave::test_support {

// An X display of the test's own: Xvfb on the first free display number, stopped with the
// object, for what a reader does only with a display (alerts that wait for a click, a window
// manager's frame).
class XvfbDisplay final {
public:
    // One screen of `size`. Throws std::runtime_error when Xvfb does not start.
    explicit XvfbDisplay(QSize size = QSize(1280, 800));
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // The value for DISPLAY (":N").
    const QString& name() const { return name_; }

private:
    std::unique_ptr<QProcess> server_;
    QString name_;
};

} // namespace orrisweave::test_support
