/*
 * Starts Xvfb as a child process, learns from its output which display it took, and stops it in
 * the destructor.
 */
#include "tests/support/xvfb_display.h"

#include "tests/support/helper_process.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {

XvfbDisplay::XvfbDisplay(QSize size) : server_(std::make_unique<QProcess>()) {
    // Xvfb picks a free display itself and writes its number to standard output once it
    // accepts clients.
    const QString screen = u"%1x%2x24"_s.arg(size.width()).arg(size.height());
    server_->start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, screen,
                               u"-nolisten"_s, u"tcp"_s});
    if (!server_->waitForStarted(10000)) {
        throw std::runtime_error("Xvfb did not start");
    }
    // Output can arrive in pieces, so reading waits for the newline: "9" and then "9\n" must give
    // ":99", not ":9". If Xvfb ends first, waitForReadyRead returns false and the loop throws.
    while (!server_->canReadLine()) {
        if (!server_->waitForReadyRead(30000)) {
            throw std::runtime_error("Xvfb named no display");
        }
    }
    const QString number = QString::fromUtf8(server_->readLine()).trimmed();
    if (number.isEmpty()) {
        throw std::runtime_error("Xvfb named no display");
    }
    name_ = u':' + number;
}

XvfbDisplay::~XvfbDisplay() {
    stopHelperProcess(*server_);
}

} // namespace orrisweave::test_support
