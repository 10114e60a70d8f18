#include <QByteArray>
#include <QFile>
#include <QProcess>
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

ToolRun runCheck(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral(ORRISWEAVE_CHECK_TOOL), arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

QString writeFile(const QTemporaryDir& directory, const QByteArray& contents) {
    const QString path = directory.filePath(u"document.json"_s);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path;
}

TEST(OrrisweaveCheckTest, RefusesARepeatedKeyWithTheReadersMessage) {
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

TEST(OrrisweaveCheckTest, AcceptsTheBundledSampleChannel) {
    const ToolRun run =
        runCheck({u"json"_s, QStringLiteral(ORRISWEAVE_SOURCE_DIR "/samples/sample-channel.json")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "valid\n");
}

TEST(OrrisweaveCheckTest, AppliesTheChosenNestingDepth) {
    const QByteArray body = QByteArray(33, '[') + QByteArray(33, ']');
    EXPECT_EQ(runCheck({u"json"_s, u"-"_s}, body).out, "valid\n");
    const ToolRun limited = runCheck({u"json"_s, u"--max-depth"_s, u"32"_s, u"-"_s}, body);
    EXPECT_EQ(limited.exitCode, 1);
    EXPECT_EQ(limited.out, "The Channel data exceeds the supported nesting depth of 32.\n");
    const QByteArray deep = QByteArray(65, '[') + QByteArray(65, ']');
    EXPECT_EQ(runCheck({u"json"_s, u"-"_s}, deep).out,
              "The Channel data exceeds the supported nesting depth of 64.\n");
}

TEST(OrrisweaveCheckTest, ReportsUsageErrorsWithStatusTwo) {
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
    };
    for (const QStringList& arguments : usages) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ToolRun run = runCheck(arguments, "{}");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(run.err.isEmpty());
    }
}

} // namespace
