/*
 * Runs the check tool as a separate process and compares its exit status and output. Documents
 * reach it as a file path or, with "-", on standard input. Three outcomes are kept apart: status 0
 * with a line that starts with "valid", status 1 with the reader's message on standard output, and
 * status 2 with a text on standard error alone. Most lines are compared word for word, so a new
 * wording in the reader, or new content in the sample or a listed fixture, has to be followed
 * here.
 */
#include "tests/support/test_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Uses EXPECT rather than ASSERT throughout, because ASSERT returns without a value and cannot
// stand in a function that returns one. After a failed start the remaining steps therefore still
// run.
ToolRun runCheck(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral(ORRISWEAVE_CHECK_TOOL), arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    process.write(input);
    // Gives the tool its end of input. Without this, a run that reads "-" would wait for more
    // until the 60 seconds are over.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// The name is fixed, so a second call for the same directory overwrites the first file. The QFile
// closes on return, which writes out the contents before the tool opens the path; the directory
// has to outlive that run.
QString writeFile(const QTemporaryDir& directory, const QByteArray& contents) {
    const QString path = directory.filePath(u"document.json"_s);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path;
}

TEST(OrrisweaveCheckTest, RefusesARepeatedKeyWithTheReadersMessage) {
    // The ten bytes {"a":1,"a" have been read when the second key is complete, which is the 10 in
    // the message.
    const ToolRun run = runCheck({u"json"_s, u"-"_s}, "{\"a\":1,\"a\":2}");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "The Channel contains malformed JSON: duplicate object property 'a' at byte 10\n");
}

TEST(OrrisweaveCheckTest, AcceptsAValidFile) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const ToolRun run =
        runCheck({u"json"_s, writeFile(directory, " {\"caf\xC3\xA9\":[1.50,null]}\n")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "valid\n");
    EXPECT_TRUE(run.err.isEmpty());
}

// The README's run command checks this file through the whole manifest pipeline.
TEST(OrrisweaveCheckTest, AcceptsTheBundledSampleChannel) {
    const QString sample =
        orrisweave::test_support::sourceTreePath(QStringLiteral("samples/sample-channel.json"));
    const ToolRun json = runCheck({u"json"_s, sample});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out, "valid\n");
    const ToolRun manifest =
        runCheck({u"manifest"_s, sample, u"application/vnd.veldtwing.channel+json; version=9"_s});
    EXPECT_EQ(manifest.exitCode, 0);
    EXPECT_EQ(manifest.out,
              "valid: Harbour Field Notes (2 views, 1 object types, 2 records, 2 collections)\n");
}

TEST(OrrisweaveCheckTest, AppliesTheChosenNestingDepth) {
    // 33 levels lie between the two limits: within the default of 64 and one past the chosen 32.
    // The same body passes first, so the later refusal comes from the option. 65 levels are then
    // one past the default.
    const QByteArray body = QByteArray(33, '[') + QByteArray(33, ']');
    EXPECT_EQ(runCheck({u"json"_s, u"-"_s}, body).out, "valid\n");
    const ToolRun limited = runCheck({u"json"_s, u"--max-depth"_s, u"32"_s, u"-"_s}, body);
    EXPECT_EQ(limited.exitCode, 1);
    EXPECT_EQ(limited.out, "The Channel data exceeds the supported nesting depth of 32.\n");
    const QByteArray deep = QByteArray(65, '[') + QByteArray(65, ']');
    EXPECT_EQ(runCheck({u"json"_s, u"-"_s}, deep).out,
              "The Channel data exceeds the supported nesting depth of 64.\n");
}

const QString manifestType = u"application/vnd.veldtwing.channel+json; version="_s;

QString validManifestDirectory() {
    return orrisweave::test_support::sourceTreePath(
        QStringLiteral("tests/fixtures/manifests/valid"));
}

QByteArray readFixture(const QString& name) {
    QFile file(validManifestDirectory() + u'/' + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Each fixture file name starts with its schema version: "v9-everything.json".
TEST(OrrisweaveCheckTest, AcceptsEveryValidFixtureManifest) {
    const QStringList files =
        QDir(validManifestDirectory()).entryList({u"*.json"_s}, QDir::Files, QDir::Name);
    const QRegularExpression versionPrefix(u"^v(\\d+)-"_s);
    QStringList versions;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString version = versionPrefix.match(file).captured(1);
        // Ends the test at a file without the prefix, as there would be no version to declare for
        // it. "v10-x.json" would give "10".
        ASSERT_FALSE(version.isEmpty());
        versions << version;
        const ToolRun run = runCheck(
            {u"manifest"_s, validManifestDirectory() + u'/' + file, manifestType + version});
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
        EXPECT_TRUE(run.out.startsWith("valid: ")) << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty());
    }
    // The loop above passes when the directory is empty or lacks a version, so the versions met
    // are checked on their own.
    for (const QString& expected : {u"2"_s, u"4"_s, u"6"_s, u"8"_s, u"9"_s, u"10"_s}) {
        EXPECT_TRUE(versions.contains(expected))
            << "no fixture of version " << expected.toStdString();
    }
}

TEST(OrrisweaveCheckTest, PrintsTheChannelAndWhatItHolds) {
    const struct {
        const char16_t* file;
        const char16_t* version;
        const char* line;
    } cases[] = {
        // Two unknown kinds stay as views; the sketches only they reached are dropped.
        {u"v2-library.json", u"2",
         "valid: Library (7 views, 2 object types, 4 records, 3 collections)\n"},
        {u"v4-home-only.json", u"4",
         "valid: Home only (0 views, 0 object types, 0 records, 0 collections)\n"},
        {u"v9-everything.json", u"9",
         "valid: Everything (8 views, 5 object types, 10 records, 6 collections)\n"},
    };
    for (const auto& c : cases) {
        const QString file = QString::fromUtf16(c.file);
        SCOPED_TRACE(file.toStdString());
        const ToolRun run = runCheck({u"manifest"_s, validManifestDirectory() + u'/' + file,
                                      manifestType + QString::fromUtf16(c.version)});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, c.line);
    }
}

TEST(OrrisweaveCheckTest, RefusesAManifestWithTheReadersMessage) {
    const QByteArray v9 = readFixture(u"v9-everything.json"_s);
    // The bytes are valid and only the declared version is wrong, so the refusal comes from
    // comparing the two.
    const ToolRun mismatch = runCheck({u"manifest"_s, u"-"_s, manifestType + u"8"_s}, v9);
    EXPECT_EQ(mismatch.exitCode, 1);
    EXPECT_EQ(mismatch.out, "The server declared Channel schema version 8, but the manifest "
                            "contains version 9.\n");

    // A copy, so v9 stays unchanged for the last run below. The replacement relies on the
    // fixture's spacing after the colon; if nothing matched, the manifest would stay valid and the
    // status would not be 1.
    QByteArray unpublished = v9;
    unpublished.replace("\"published\": true", "\"published\": false");
    const ToolRun refused = runCheck({u"manifest"_s, u"-"_s, manifestType + u"9"_s}, unpublished);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "The Channel manifest is invalid: Public posts must be published\n");

    const ToolRun wrongType = runCheck({u"manifest"_s, u"-"_s, u"application/json"_s}, v9);
    EXPECT_EQ(wrongType.exitCode, 1);
    EXPECT_EQ(wrongType.out,
              "The server returned an invalid Channel content type: application/json\n");
}

// The check of the version 2 fixture whose Channel is named `name` (JSON string content).
ToolRun runCheckNamed(const QByteArray& name) {
    QByteArray manifest = readFixture(u"v2-library.json"_s);
    // Without this text the replacement would do nothing, and the callers would be checking the
    // unchanged fixture.
    EXPECT_TRUE(manifest.contains("\"name\": \"Library\""));
    manifest.replace("\"name\": \"Library\"", QByteArray("\"name\": \"" + name + '"'));
    return runCheck({u"manifest"_s, u"-"_s, manifestType + u"2"_s}, manifest);
}

TEST(OrrisweaveCheckTest, ShowsControlCharactersOfPublishedTextAsEscapes) {
    const ToolRun run = runCheckNamed("Li\\u001b[2Jbrary");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              "valid: Li\\u001b[2Jbrary (7 views, 2 object types, 4 records, 3 collections)\n");
}

// The library stores the name as a text, which cannot hold U+0000: the check refuses it, rather
// than the install failing later with a message about the storage file.
TEST(OrrisweaveCheckTest, RefusesAChannelNameHoldingUPlus0000) {
    // The escape is valid JSON, so the message speaks of an invalid manifest and not of malformed
    // JSON.
    const ToolRun run = runCheckNamed("Li\\u0000brary");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "The Channel manifest is invalid: channel.name must not contain the "
                       "character U+0000\n");
}

TEST(OrrisweaveCheckTest, ReportsUsageErrorsWithStatusTwo) {
    // Covers no command, an unknown command or option, a missing input or content type, an
    // argument too many, and a depth that is absent, not a number or negative. A file that cannot
    // be opened belongs here too, with status 2 and not the 1 of a refused document.
    const QStringList usages[] = {
        {},
        {u"yaml"_s, u"-"_s},
        {u"json"_s},
        {u"json"_s, u"--max-depth"_s},
        {u"json"_s, u"--max-depth"_s, u"many"_s, u"-"_s},
        {u"json"_s, u"--max-depth"_s, u"-1"_s, u"-"_s},
        {u"json"_s, u"--verbose"_s, u"-"_s},
        {u"json"_s, u"a.json"_s, u"b.json"_s},
        {u"json"_s, u"/nonexistent/orrisweave/document.json"_s},
        {u"manifest"_s, u"-"_s},
        {u"manifest"_s, u"-"_s, u"application/vnd.veldtwing.channel+json; version=9"_s, u"x"_s},
        {u"manifest"_s, u"/nonexistent/orrisweave/manifest.json"_s,
         u"application/vnd.veldtwing.channel+json; version=9"_s},
    };
    for (const QStringList& arguments : usages) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        // The input is valid JSON, so a tool that overlooked the bad arguments and read it would
        // not end with status 2.
        const ToolRun run = runCheck(arguments, "{}");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(run.err.isEmpty());
    }
}

} // namespace
