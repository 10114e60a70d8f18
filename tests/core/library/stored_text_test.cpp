// Channel names as publishers may write them, through the storage file and back: a library that
// stored a name loads it again as it was, whichever reader takes the file.

#include "core/library/installation_library.h"
#include "core/library/property_list.h"
#include "tests/core/library/library_test_support.h"

#include <QString>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

const QChar byteOrderMark(0xFEFF);

InstalledChannel channelNamed(const QString& name) {
    return installedChannel({firstID, firstRevision, name, {readingView}},
                            u"https://first.example.com/channel"_s);
}

// The storage file of one Channel as another writer writes it, in XML, with the name written as
// its UTF-8 bytes.
QByteArray xmlStorageFile(const InstalledChannel& channel) {
    const QString text = uR"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>version</key><integer>1</integer>
<key>channels</key><array><dict>
  <key>id</key><string>C1000000-0000-4000-8000-000000000001</string>
  <key>name</key><string>)"_s +
                         channel.name + uR"(</string>
  <key>installURL</key><dict><key>relative</key><string>https://first.example.com/channel</string></dict>
  <key>cache</key><dict>
    <key>bytes</key><data>)"_s +
                         QString::fromLatin1(channel.cache.bytes.toBase64()) + uR"(</data>
    <key>contentType</key><string>application/vnd.veldtwing.channel+json; version=4</string>
    <key>revision</key><string>F1000000-0000-4000-8000-000000000001</string>
  </dict>
  <key>sidebar</key><dict><key>isExpanded</key><true/></dict>
</dict></array>
<key>pendingLegacyChannels</key><array/>
</dict></plist>
)"_s;
    return text.toUtf8();
}

std::unique_ptr<ChannelInstallationLibrary> libraryOver(const QByteArray& bytes) {
    auto contents = std::make_shared<MemoryStorage::Contents>();
    contents->bytes = bytes;
    return openLibrary(contents);
}

// The library loads the file, and what it writes of it loads again unchanged, through our
// reader and through libplist alike.
void expectLoadsAndWritesTheName(const QByteArray& stored, const QString& name) {
    const auto library = libraryOver(stored);
    ASSERT_EQ(library->channels().size(), 1u);
    EXPECT_EQ(library->channels().front().name, name);
    ASSERT_EQ(library->memberships().size(), 1u);
    EXPECT_EQ(library->memberships().front().displayName, name);

    const QByteArray written = library->file().encodedData();
    EXPECT_EQ(PropertyListSerialization::libplistValue(written),
              PropertyListSerialization::value(written));
    const auto again = libraryOver(written);
    EXPECT_EQ(again->file(), library->file());
    EXPECT_EQ(again->file().encodedData(), written);
}

TEST(StoredTextTest, EveryChannelNameLoadsAgainAsItWasStored) {
    const std::pair<const char*, QString> names[] = {
        {"a leading byte-order mark", byteOrderMark + u"Name"_s},
        {"two leading byte-order marks", QString(2, byteOrderMark) + u"Name"_s},
        {"a byte-order mark inside", u"Na"_s + byteOrderMark + u"me"_s},
        {"emoji", u"Name 😀 👩\u200D👩\u200D👧"_s},
        {"right-to-left marks", u"\u200Fשלום\u200E Name \u202EemaN\u202C"_s},
        {"a combining accent", u"Cafe\u0301"_s},
    };
    for (const auto& [what, name] : names) {
        SCOPED_TRACE(what);
        const InstalledChannel channel = channelNamed(name);
        expectLoadsAndWritesTheName(fileWith({channel}).encodedData(), name);
        expectLoadsAndWritesTheName(xmlStorageFile(channel), name);
    }
}

} // namespace
} // namespace orrisweave
