#pragma once

#include <QProcess>
#include <QString>
#include <memory>

namespace orrisweave::test_support {

// An X display of the test's own: Xvfb on the first free display number, stopped with the
// object, for what a reader does only with a display (alerts that wait for a click).
class XvfbDisplay final {
public:
    // Throws std::runtime_error when Xvfb does not start.
    XvfbDisplay();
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
