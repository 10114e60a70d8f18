#include "core/model/file_path_bytes.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Every name the file system may hold comes back as the same bytes, whatever its encoding.
TEST(FilePathBytes, EveryNameComesBackAsItsOwnBytes) {
    const struct {
        const char* name;
        QByteArray bytes;
    } names[] = {
        {"ASCII", "/home/me/.local/share"},
        {"UTF-8 of two, three and four bytes", "/caf\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x93\x9a"},
        {"Latin-1", "/home/jos\xe9/caf\xe9"},
        {"a lead byte at the end", "/a\xc3"},
        {"a lone continuation byte", "/a\x80z"},
        {"an overlong slash", "/a\xc0\xafz"},
        {"a surrogate in UTF-8", "/a\xed\xa0\x80z"},
        {"the UTF-8 of a kept byte's stand-in", "/a\xed\xb3\xa9z"},
        {"beyond U+10FFFF", "/a\xf4\x90\x80\x80z"},
        {"a sequence cut short by ASCII", "/a\xe2\x82z"},
        {"every byte from 0x80 up",
         [] {
             QByteArray all;
             for (int byte = 0x80; byte <= 0xff; ++byte) {
                 all.append(char(byte));
             }
             return all;
         }()},
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.name);
        EXPECT_EQ(filePathBytes(filePathFromBytes(name.bytes)), name.bytes);
    }
}

// UTF-8 reads as Qt reads it; only what Qt would turn into U+FFFD is kept otherwise, and shows
// as a character of its own that Qt's file classes still write as U+FFFD.
TEST(FilePathBytes, UTF8ReadsAsItsCharactersAndOtherBytesAreKept) {
    const QByteArray utf8 = "/caf\xc3\xa9/\xf0\x9f\x93\x9a";
    EXPECT_EQ(filePathFromBytes(utf8), QString::fromUtf8(utf8));
    EXPECT_EQ(filePathBytes(QString::fromUtf8(utf8)), utf8);

    const QString latin1 = filePathFromBytes("/jos\xe9");
    EXPECT_EQ(latin1.size(), 5);
    EXPECT_NE(latin1, QFile::decodeName("/jos\xe9"));
    EXPECT_EQ(QFile::encodeName(latin1), "/jos\xef\xbf\xbd");
    // A lone surrogate that stands for no byte is written as U+FFFD.
    EXPECT_EQ(filePathBytes(u"/a\xd800"_s), "/a\xef\xbf\xbd");
}

} // namespace
} // namespace orrisweave
