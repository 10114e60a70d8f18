#pragma once

#include "tests/support/private_dbus_session.h"
#include "tests/support/reader_process.h"

#include <QString>
#include <QTemporaryDir>
#include <initializer_list>

namespace orrisweave {

// The reader built beside these tests on `bus` over the library in `storage`, with `home` as
// its home folder.
test_support::ReaderLaunch readerLaunch(const test_support::PrivateDBusSession& bus,
                                        const QString& storage, const QString& home);

// The same on the X display `display` (":N"), with its library in `home`.
test_support::ReaderLaunch readerLaunchOnDisplay(const test_support::PrivateDBusSession& bus,
                                                 const QTemporaryDir& home, const QString& display);

// The end of what each reader wrote, for a test that failed.
void printReaderOutput(std::initializer_list<test_support::ReaderProcess*> readers);

} // namespace orrisweave
