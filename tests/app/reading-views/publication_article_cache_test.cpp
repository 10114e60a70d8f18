/*
 * Tests the on-disk article cache: how its files are named, written, read, trimmed, pruned and
 * removed, and which folders it refuses. The fixture makes a cache in a fresh temporary folder.
 * Tests store articles through it, but also write, link and age files behind its back, and then
 * compare the folder's listing with what should remain. Files outside the cache folder act as
 * witnesses that no deletion follows a link. The last tests choose the folder through environment
 * variables or the constructor's argument and do without the fixture.
 */
#include "app/reading-views/publication_article_cache.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::readTestFile;
using test_support::ScopedEnvironmentVariable;
using test_support::writeTestFile;
using Entry = PublicationArticleCache::Entry;

} // namespace

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of the
// cache class and outside the unnamed one. It prints the first 40 bytes of the page, since an
// entry may hold nearly 6,000,000 and would drown the failure message.
void PrintTo(const PublicationArticleCache::Entry& entry, std::ostream* out) {
    *out << "Entry(" << entry.html.size() << " bytes \"" << entry.html.left(40).toStdString()
         << "\", etag " << entry.etag.value_or(u"(none)"_s).toStdString() << ")";
}

namespace {

// Throws on a mistyped address, so the test fails there instead of dereferencing an empty
// optional.
ChannelURL articleURL(const QString& text) {
    const std::optional<ChannelURL> url = ChannelURL::parse(text);
    if (!url) {
        throw std::invalid_argument("not an address");
    }
    return *url;
}

// Different numbers give different addresses and therefore different cache files, so tests use the
// number as the article's identity.
ChannelURL post(int number) {
    return articleURL(u"https://news.example/channels/c/publications/p/posts/"_s +
                      QString::number(number));
}

// Sets the modification time of the item at `path` itself (a link's own time, not its
// target's) to `seconds` after the epoch.
void setModified(const QString& path, qint64 seconds) {
    // The first value is the access time and the second the modification time; both get whole
    // seconds.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) !=
        0) {
        throw std::runtime_error("cannot set the modification time");
    }
}

// Makes a symbolic link without asking whether the target exists. symlink fails when the link's
// name is already taken, and then this throws.
void makeLink(const QString& target, const QString& link) {
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) !=
        0) {
        throw std::runtime_error("cannot make the link");
    }
}

// Makes `path` the working directory for the life of the object.
class ScopedWorkingDirectory {
public:
    // The old folder is saved before the change. The working directory belongs to the whole
    // process, so relative paths everywhere follow it until the object is gone.
    explicit ScopedWorkingDirectory(const QString& path) : saved_(QDir::currentPath()) {
        QDir::setCurrent(path);
    }
    ~ScopedWorkingDirectory() { QDir::setCurrent(saved_); }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

private:
    QString saved_;
};

class PublicationArticleCacheTest : public ::testing::Test {
protected:
    // Every item of the cache folder, hidden ones and links included, sorted by name.
    QStringList folderItems() const {
        // QDir::System adds items that are neither regular files nor folders, such as pipes and
        // links whose target is gone. Without it a leftover of that sort would go unnoticed.
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QString fileOf(const ChannelURL& url) const { return cache.cacheFilePath(url); }

    // Puts the links "link-to-file" and "link-to-folder" into the cache folder, to a file and
    // to a folder with a file beside it.
    void linkToOutsideTargets() const {
        // outsideTargetsAreWhole compares these exact contents later, so the texts must change in
        // both places together. The cache folder has to exist already, which the fixture's cache
        // sees to.
        writeTestFile(outsideFile, "precious");
        if (!QDir().mkpath(outsideFolder)) {
            throw std::runtime_error("cannot make the folder");
        }
        writeTestFile(outsideFolder + u"/inside.txt"_s, "precious too");
        makeLink(outsideFile, folder + u"/link-to-file"_s);
        makeLink(outsideFolder, folder + u"/link-to-folder"_s);
    }

    // Whether the targets of linkToOutsideTargets are as they were made.
    bool outsideTargetsAreWhole() const {
        return readTestFile(outsideFile) == QByteArray("precious") &&
               readTestFile(outsideFolder + u"/inside.txt"_s) == QByteArray("precious too");
    }

    // The order counts: the paths below are built from this folder, and the cache at the end makes
    // its own folder when it is constructed. Being first, this member is destroyed last and
    // removes everything under it.
    QTemporaryDir temporary;
    QString folder = temporary.path() + u"/Articles"_s;
    QString outsideFile = temporary.path() + u"/keep.txt"_s;
    QString outsideFolder = temporary.path() + u"/keep"_s;
    PublicationArticleCache cache{folder};
};

// The digests are written out and not computed here, so a change in how names are formed, which
// would orphan the files already on disk, fails the test. A trailing slash alone gives another
// name.
TEST_F(PublicationArticleCacheTest, NamesAFileByTheSHA256OfTheAddressAsWritten) {
    EXPECT_EQ(PublicationArticleCache::cacheFileName(
                  articleURL(u"https://example.com/channels/a/posts/1"_s)),
              u"d2cdb61d7eab570026fe27380dda074741e7690564487199399905ffdbee5253"_s);
    EXPECT_EQ(PublicationArticleCache::cacheFileName(
                  articleURL(u"https://example.com/channels/a/posts/1/"_s)),
              u"990d1f87ff9dd09855e162a53cbf50df5b6b69e0089aae5458bc476dca99e40d"_s);
    EXPECT_EQ(cache.cacheFilePath(articleURL(u"https://example.com/channels/a/posts/1"_s)),
              folder + u"/d2cdb61d7eab570026fe27380dda074741e7690564487199399905ffdbee5253"_s);

    // These differ only in the letter case of the percent escapes. They name the same resource,
    // yet the cache keeps them apart because it hashes the text and does not normalise it.
    const ChannelURL lower = articleURL(u"https://example.com/p%C3%A9"_s);
    const ChannelURL upper = articleURL(u"https://example.com/p%c3%a9"_s);
    cache.storeCachedArticle("<p>one</p>", std::nullopt, lower);
    EXPECT_FALSE(cache.readCachedArticle(upper).has_value());
    EXPECT_EQ(cache.readCachedArticle(lower), (Entry{"<p>one</p>", std::nullopt}));
}

TEST_F(PublicationArticleCacheTest, MakesItsFolderAndRoundTripsEntries) {
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(cache.directory(), folder);
    EXPECT_FALSE(cache.directoryError().has_value());

    // Holds what is awkward to write into JSON: UTF-8 beyond ASCII, quotes, slashes, and a
    // backslash in the tag. All of it must come back unchanged.
    const Entry tagged{"<html>\xc3\xa9t\xc3\xa9 / \"quoted\"</html>", u"W/\"v/1\\x\""_s};
    const Entry untagged{"<p>plain</p>", std::nullopt};
    const Entry empty{{}, u""_s};
    cache.storeCachedArticle(tagged.html, tagged.etag, post(1));
    cache.storeCachedArticle(untagged.html, untagged.etag, post(2));
    cache.storeCachedArticle(empty.html, empty.etag, post(3));

    EXPECT_EQ(cache.readCachedArticle(post(1)), tagged);
    EXPECT_EQ(cache.readCachedArticle(post(2)), untagged);
    EXPECT_EQ(cache.readCachedArticle(post(3)), empty);
    EXPECT_FALSE(cache.readCachedArticle(post(4)).has_value());
    // Fixes the exact text on disk: the page in Base64 under html, and no etag key at all when
    // there is no tag.
    EXPECT_EQ(readTestFile(fileOf(post(2))), QByteArray(R"({"html":"PHA+cGxhaW48L3A+"})"));
    // Written through a temporary file that is renamed into place: none is left over.
    EXPECT_EQ(folderItems().size(), 3);

    // A second store for the same address replaces the page and the tag in the same file, so the
    // count stays at three.
    cache.storeCachedArticle("<p>new</p>", u"\"2\""_s, post(2));
    EXPECT_EQ(cache.readCachedArticle(post(2)), (Entry{"<p>new</p>", u"\"2\""_s}));
    EXPECT_EQ(folderItems().size(), 3);
}

// Key order, spaces, a null etag and unknown keys must not change the result. The last row also
// shows the order of decoding: JSON escapes such as \/ are undone first, and the Base64 is decoded
// after that.
TEST_F(PublicationArticleCacheTest, ReadsEveryFormAJSONWriterMayProduce) {
    const struct {
        QByteArray file;
        Entry expected;
    } cases[] = {
        {R"({"etag":"\"a\"","html":"PHA+PC9wPg=="})", {"<p></p>", u"\"a\""_s}},
        {R"( { "html" : "PHA+PC9wPg==" , "etag" : null } )", {"<p></p>", std::nullopt}},
        {R"({"html":"PHA+PC9wPg==","version":3,"extra":{"x":[1,2]}})", {"<p></p>", std::nullopt}},
        {R"({"html":"Pz8\/","etag":"\u0057\/\"x\""})", {"???", u"W/\"x\""_s}},
    };
    for (const auto& testCase : cases) {
        // The rows share one file, so a result remembered from an earlier read would show up as a
        // mismatch.
        writeTestFile(fileOf(post(1)), testCase.file);
        EXPECT_EQ(cache.readCachedArticle(post(1)), testCase.expected) << testCase.file.constData();
    }
}

// A bad file counts as a plain miss, and reading has no effect on the disk. A wrong etag type
// spoils a good page, and so does a repeated html key, even with the same value both times.
TEST_F(PublicationArticleCacheTest, ReadsBadFilesAsMissingAndLeavesThemInPlace) {
    // A valid file of 23 bytes. JSON allows spaces after the end, so padding changes nothing but
    // the size: 7,999,978 spaces give 8,000,001 bytes, one too many, and 7,999,977 give the
    // permitted 8,000,000.
    const QByteArray padded = R"({"html":"PHA+PC9wPg=="})";
    const QByteArray cases[] = {
        "<p>not json</p>",
        R"({"etag":"\"a\""})",
        R"({"html":null})",
        R"({"html":42})",
        R"({"html":"not base64!"})",
        R"({"html":"/w=="})", // the page is the single byte 0xFF, not UTF-8
        R"({"html":"PHA+PC9wPg==","etag":7})",
        R"(["PHA+PC9wPg=="])",
        R"({"html":"PHA+PC9wPg==","html":"PHA+PC9wPg=="})",
        padded + QByteArray(8'000'001 - padded.size(), ' '),
    };
    for (const QByteArray& file : cases) {
        writeTestFile(fileOf(post(1)), file);
        EXPECT_FALSE(cache.readCachedArticle(post(1)).has_value()) << file.left(60).constData();
        EXPECT_EQ(readTestFile(fileOf(post(1))), file);
    }
    // The largest file that may be read.
    writeTestFile(fileOf(post(1)), padded + QByteArray(8'000'000 - padded.size(), ' '));
    EXPECT_EQ(cache.readCachedArticle(post(1)), (Entry{"<p></p>", std::nullopt}));
}

TEST_F(PublicationArticleCacheTest, LooksAtAnItemBeforeReadingIt) {
    const QString outside = temporary.path() + u"/outside"_s;
    // The link's target is a valid entry, so a read that followed the link would succeed and be
    // noticed.
    writeTestFile(outside, R"({"html":"PHA+PC9wPg=="})");
    makeLink(outside, fileOf(post(1)));
    // Opening a pipe for reading normally waits for a writer. A read that did not look first would
    // hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fileOf(post(2))).constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder).mkdir(PublicationArticleCache::cacheFileName(post(3))));

    EXPECT_FALSE(cache.readCachedArticle(post(1)).has_value()); // a link is not followed
    EXPECT_FALSE(cache.readCachedArticle(post(2)).has_value()); // a pipe does not block
    EXPECT_FALSE(cache.readCachedArticle(post(3)).has_value());

    // A store replaces the link itself and leaves its target alone.
    cache.storeCachedArticle("<p>mine</p>", std::nullopt, post(1));
    EXPECT_EQ(cache.readCachedArticle(post(1)), (Entry{"<p>mine</p>", std::nullopt}));
    EXPECT_EQ(readTestFile(outside), QByteArray(R"({"html":"PHA+PC9wPg=="})"));
}

TEST_F(PublicationArticleCacheTest, WritesNothingLargerThanAFileMayBe) {
    // This entry is the witness for the refusals below: they aim at the same article and must
    // leave its old page and tag whole.
    cache.storeCachedArticle("<p>old</p>", u"\"1\""_s, post(1));

    // 5,999,991 bytes take 7,999,988 in Base64: with the braces and key 7,999,999 bytes.
    const QByteArray largest(5'999'991, 'a');
    cache.storeCachedArticle(largest, std::nullopt, post(2));
    EXPECT_EQ(QFileInfo(fileOf(post(2))).size(), 7'999'999);
    EXPECT_EQ(cache.readCachedArticle(post(2)), (Entry{largest, std::nullopt}));

    // One byte more (8,000,003 bytes written out), or a tag that pushes the file past the
    // limit, are not written.
    cache.storeCachedArticle(QByteArray(5'999'992, 'a'), std::nullopt, post(1));
    // The page alone leaves one byte to spare under the limit of 8,000,000, so no etag key can fit
    // beside it.
    cache.storeCachedArticle(largest, u"\"a long tag\""_s, post(1));
    EXPECT_EQ(cache.readCachedArticle(post(1)), (Entry{"<p>old</p>", u"\"1\""_s}));

    // A tag that is no valid text cannot be encoded.
    cache.storeCachedArticle("<p>x</p>", QString(QChar(0xD800)), post(1));
    EXPECT_EQ(cache.readCachedArticle(post(1)), (Entry{"<p>old</p>", u"\"1\""_s}));
}

TEST_F(PublicationArticleCacheTest, TrimsToTheHundredNewestWritesAfterAStore) {
    for (int number = 0; number < 100; ++number) {
        cache.storeCachedArticle("<p>x</p>", std::nullopt, post(number));
        // Stores in a quick loop could share a timestamp, so each file gets a second of its own,
        // with article 0 the oldest. These times lie far in the past, which makes the later store
        // of article 100, stamped by the clock, the newest.
        setModified(fileOf(post(number)), 1'000'000 + number);
    }
    EXPECT_EQ(folderItems().size(), 100);
    // Reading does not make a file younger.
    EXPECT_TRUE(cache.readCachedArticle(post(0)).has_value());

    cache.storeCachedArticle("<p>new</p>", std::nullopt, post(100));

    EXPECT_EQ(folderItems().size(), 100);
    // The store made 101 files, so one had to go. Article 0 was read just before, and is still the
    // one deleted, while article 1 stays.
    EXPECT_FALSE(QFileInfo::exists(fileOf(post(0))));
    EXPECT_TRUE(QFileInfo::exists(fileOf(post(1))));
    EXPECT_EQ(cache.readCachedArticle(post(100)), (Entry{"<p>new</p>", std::nullopt}));
}

TEST_F(PublicationArticleCacheTest, TrimDeletesTheOldestItemsWhateverTheyAre) {
    // 150 items: the 50 oldest are a link to a file outside, a link to a folder outside, a
    // folder with contents, a hidden file and stray files.
    linkToOutsideTargets();
    ASSERT_TRUE(QDir().mkpath(folder + u"/sub/deeper"_s));
    writeTestFile(folder + u"/sub/deeper/f"_s, "f");
    writeTestFile(folder + u"/.hidden"_s, "h");
    // The place in this list sets the age: link-to-file gets 500,000 and .hidden 500,003. The
    // stray files 4 to 49 follow, and the youngest of them, at 500,049, is still older than
    // article 0 at 1,000,000.
    const QStringList oldest = {u"link-to-file"_s, u"link-to-folder"_s, u"sub"_s, u".hidden"_s};
    for (int index = 0; index < 50; ++index) {
        const QString name =
            index < oldest.size() ? oldest[index] : u"stray-"_s + QString::number(index);
        if (index >= oldest.size()) {
            writeTestFile(folder + u'/' + name, "s");
        }
        // Done once the item is complete, because adding something to a folder renews the folder's
        // own time.
        setModified(folder + u'/' + name, 500'000 + index);
    }
    for (int number = 0; number < 99; ++number) {
        writeTestFile(fileOf(post(number)), R"({"html":"PHA+eDwvcD4="})");
        setModified(fileOf(post(number)), 1'000'000 + number);
    }
    // 50 old items and 99 articles. The store below adds the 150th, so the trim has to delete
    // exactly the 50 old ones, whatever their kind.
    ASSERT_EQ(folderItems().size(), 149);

    cache.storeCachedArticle("<p>new</p>", std::nullopt, post(99));

    QStringList expected;
    for (int number = 0; number < 100; ++number) {
        expected.append(PublicationArticleCache::cacheFileName(post(number)));
    }
    // folderItems lists by name, so the expected names are put in that order too.
    expected.sort();
    EXPECT_EQ(folderItems(), expected);
    EXPECT_TRUE(outsideTargetsAreWhole());
}

TEST_F(PublicationArticleCacheTest, PruneKeepsExactlyTheRetainedArticles) {
    for (int number = 1; number <= 4; ++number) {
        cache.storeCachedArticle("<p>x</p>", std::nullopt, post(number));
    }
    linkToOutsideTargets();
    makeLink(outsideFile, fileOf(post(5))); // a link under a retained article's name
    ASSERT_TRUE(QDir().mkpath(folder + u"/sub"_s));
    writeTestFile(folder + u"/sub/f"_s, "f");
    writeTestFile(folder + u"/.tmp-leftover"_s, "t");
    writeTestFile(folder + u"/stray"_s, "s");

    // Article 99 was never stored: retaining it must neither fail nor make a file. The link of
    // article 5 stays because the name decides what is kept, not the kind of item.
    cache.prune({post(2), post(4), post(5), post(99)});

    QStringList expected = {PublicationArticleCache::cacheFileName(post(2)),
                            PublicationArticleCache::cacheFileName(post(4)),
                            PublicationArticleCache::cacheFileName(post(5))};
    expected.sort();
    EXPECT_EQ(folderItems(), expected);
    EXPECT_TRUE(outsideTargetsAreWhole());

    // With nothing retained the folder is emptied, the link of article 5 included, but the folder
    // itself stays for later stores.
    cache.prune({});
    EXPECT_TRUE(folderItems().isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(outsideTargetsAreWhole());
}

TEST_F(PublicationArticleCacheTest, RemovesOneArticleAndNothingElse) {
    cache.storeCachedArticle("<p>1</p>", std::nullopt, post(1));
    cache.storeCachedArticle("<p>2</p>", std::nullopt, post(2));

    cache.removeCachedArticle(post(1));
    // A second removal, and the removal of an article never stored, pass quietly.
    cache.removeCachedArticle(post(1));
    cache.removeCachedArticle(post(3));

    EXPECT_FALSE(cache.readCachedArticle(post(1)).has_value());
    EXPECT_EQ(folderItems(), QStringList{PublicationArticleCache::cacheFileName(post(2))});
}

TEST_F(PublicationArticleCacheTest, DoesNothingInAFolderThatIsALink) {
    const QString real = temporary.path() + u"/real"_s;
    ASSERT_TRUE(QDir().mkpath(real));
    writeTestFile(real + u"/precious"_s, "p");
    makeLink(real, temporary.path() + u"/linked"_s);
    // The link is in place before the cache is constructed, so the constructor, the prune and the
    // store all meet it.
    const PublicationArticleCache linked(temporary.path() + u"/linked"_s);

    linked.prune({});
    linked.storeCachedArticle("<p>x</p>", std::nullopt, post(1));

    // A prune that followed the link would have deleted precious, and a store would have added a
    // second file beside it.
    EXPECT_EQ(QDir(real).entryList(QDir::Files), QStringList{u"precious"_s});
}

TEST(PublicationArticleCacheLocation, LivesUnderTheStorageFolderFromTheEnvironment) {
    QTemporaryDir storage;
    // The value holds a /./ and a trailing slash, and its root folder does not exist yet. The
    // cache has to tidy the path and make the missing folders.
    const ScopedEnvironmentVariable variable("ORRISWEAVE_STORAGE_DIRECTORY",
                                             QFile::encodeName(storage.path() + u"/./root/"_s));

    const PublicationArticleCache cache;
    cache.storeCachedArticle("<p>x</p>", std::nullopt, post(1));

    EXPECT_EQ(cache.directory(), storage.path() + u"/root/Articles"_s);
    EXPECT_TRUE(QFileInfo::exists(storage.path() + u"/root/Articles/"_s +
                                  PublicationArticleCache::cacheFileName(post(1))));
    // A second object made from the same environment finds the entry, so nothing rests on the
    // first one's memory.
    EXPECT_EQ(PublicationArticleCache().readCachedArticle(post(1)),
              (Entry{"<p>x</p>", std::nullopt}));
}

TEST(PublicationArticleCacheLocation, UsesItsOwnFolderInTheDataLocationWithoutTheVariable) {
    QTemporaryDir data;
    // The storage variable has to be unset for the data location to count. XDG_DATA_HOME then
    // moves that location into the temporary folder, which keeps the test away from the user's own
    // data.
    const ScopedEnvironmentVariable variable("ORRISWEAVE_STORAGE_DIRECTORY", std::nullopt);
    const ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.path()));

    const PublicationArticleCache cache;

    EXPECT_EQ(cache.directory(), data.path() + u"/Orrisweave/Articles"_s);
    EXPECT_TRUE(QFileInfo(cache.directory()).isDir());
}

// A refused folder still leaves a usable object that behaves like an empty cache: reads miss, the
// other calls do nothing, and directoryError says why.
TEST(PublicationArticleCacheLocation, RefusesAnEmptyOrRelativeFolderAndTouchesNothing) {
    QTemporaryDir working;
    // Relative paths resolve against the working directory, so the test moves it to a folder of
    // its own. The bystander's Articles is the very folder the relative name Articles would reach
    // if it were accepted.
    const ScopedWorkingDirectory inside(working.path());
    const PublicationArticleCache bystander(working.path() + u"/Articles"_s);
    bystander.storeCachedArticle("<p>x</p>", std::nullopt, post(1));
    writeTestFile(working.path() + u"/notes.txt"_s, "mine");
    const QStringList before =
        QDir(working.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const struct {
        // A row uses one way to choose the folder and leaves the other unset: the variable, or the
        // constructor's argument.
        std::optional<QByteArray> variable;
        std::optional<QString> directory;
        QString mentions;
    } cases[] = {
        {QByteArray(""), std::nullopt, u"ORRISWEAVE_STORAGE_DIRECTORY is empty"_s},
        {QByteArray("."), std::nullopt, u"absolute"_s},
        {QByteArray("reader/data"), std::nullopt, u"absolute"_s},
        {std::nullopt, u""_s, u"absolute"_s},
        {std::nullopt, u"Articles"_s, u"absolute"_s},
    };
    for (const auto& testCase : cases) {
        const ScopedEnvironmentVariable variable("ORRISWEAVE_STORAGE_DIRECTORY", testCase.variable);
        const PublicationArticleCache refused(testCase.directory);

        EXPECT_TRUE(refused.directory().isEmpty());
        ASSERT_TRUE(refused.directoryError().has_value());
        EXPECT_TRUE(refused.directoryError()->contains(testCase.mentions))
            << refused.directoryError()->toStdString();
        refused.storeCachedArticle("<p>y</p>", std::nullopt, post(2));
        refused.removeCachedArticle(post(1));
        // The harshest call comes after the others: with nothing retained, a prune would empty
        // whatever folder had been taken by mistake.
        refused.prune({});
        EXPECT_FALSE(refused.readCachedArticle(post(1)).has_value());
    }

    EXPECT_EQ(
        QDir(working.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        before);
    EXPECT_EQ(bystander.readCachedArticle(post(1)), (Entry{"<p>x</p>", std::nullopt}));
    EXPECT_EQ(readTestFile(working.path() + u"/notes.txt"_s), QByteArray("mine"));
}

} // namespace
} // namespace orrisweave
