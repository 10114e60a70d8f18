/*
 * Describes how a test starts the reader and prints what it wrote; no process starts here, so a
 * caller can still change the returned launch first.
 */
#include "tests/app/application/reader_launch.h"

#include <iostream>

namespace orrisweave {

using namespace Qt::StringLiterals;

test_support::ReaderLaunch readerLaunch(const test_support::PrivateDBusSession& bus,
                                        const QString& storage, const QString& home) {
    test_support::ReaderLaunch launch;
    launch.executable = QStringLiteral(ORRISWEAVE_READER_EXECUTABLE);
    launch.busAddress = bus.address();
    launch.storageFolder = storage;
    launch.homeFolder = home;
    return launch;
}

test_support::ReaderLaunch readerLaunchOnDisplay(const test_support::PrivateDBusSession& bus,
                                                 const QTemporaryDir& home,
                                                 const QString& display) {
    // Only names the storage folder below `home`; filePath creates nothing.
    test_support::ReaderLaunch launch = readerLaunch(bus, home.filePath(u"storage"_s), home.path());
    // Qt's xcb plugin connects to the X server that DISPLAY names, so both entries are needed.
    launch.extraEnvironment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    launch.extraEnvironment.insert(u"DISPLAY"_s, display);
    return launch;
}

void printReaderOutput(std::initializer_list<test_support::ReaderProcess*> readers) {
    for (test_support::ReaderProcess* reader : readers) {
        // Fixtures pass `reader.get()`, null when a test failed before making its reader.
        if (reader != nullptr) {
            // Keeps the last 8192 bytes; shorter output is printed whole.
            std::cerr << "---- what a reader wrote ----\n"
                      << reader->output().right(8 * 1024).toStdString() << "\n";
        }
    }
}

} // namespace orrisweave
