#include "app/shell/display_value.h"
#include "app/shell/reader_contrast.h"
#include "app/shell/reader_preferences.h"
#include "app/shell/reader_text_size.h"
#include "app/shell/reader_url_opener.h"
#include "core/model/file_error.h"
#include "core/model/url_error.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/accessibility_audit.h"
#include "tests/support/widgets/url_handler_recorder.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cctype>
#include <cmath>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using test_support::address;
using test_support::runTask;
using test_support::URLHandlerRecorder;

// ---- canOpenInBrowser

struct AddressCase {
    const char16_t* text;
    bool openable;
};

class CanOpenInBrowser : public ::testing::TestWithParam<AddressCase> {};

TEST_P(CanOpenInBrowser, AcceptsOnlyWebAddressesWithAHostAndNoCredentials) {
    EXPECT_EQ(canOpenInBrowser(address(QString::fromUtf16(GetParam().text))), GetParam().openable);
}

INSTANTIATE_TEST_SUITE_P(Addresses, CanOpenInBrowser,
                         ::testing::Values(AddressCase{u"https://example.com/posts/1", true},
                                           AddressCase{u"HTTPS://EXAMPLE.com/", true},
                                           AddressCase{u"http://example.com", true},
                                           AddressCase{u"https://example.com:8443/a?b=1#part",
                                                       true},
                                           AddressCase{u"ftp://example.com/file.zip", false},
                                           AddressCase{u"mailto:reader@example.com", false},
                                           AddressCase{u"https:///no-host", false},
                                           AddressCase{u"file:///etc/passwd", false},
                                           AddressCase{u"https://user@example.com/", false},
                                           AddressCase{u"https://user:secret@example.com/", false},
                                           AddressCase{u"/relative/path", false}),
                         [](const auto& info) {
                             // The address, each run of other characters as one underscore.
                             std::string name;
                             for (const char16_t* c = info.param.text; *c != 0; ++c) {
                                 const bool kept = *c < 128 && std::isalnum(int(*c)) != 0;
                                 if (kept) {
                                     name += char(*c);
                                 } else if (name.empty() || name.back() != '_') {
                                     name += '_';
                                 }
                             }
                             return name;
                         });

// ---- formatDisplayValue

QTimeZone zone(const char* identifier) {
    const QTimeZone found(identifier);
    EXPECT_TRUE(found.isValid()) << identifier;
    return found;
}

const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

struct DisplayCase {
    const char* name;
    ChannelFieldKind kind;
    JSONValue value;
    QLocale locale;
    const char* zone;
    QString expected;
};

class FormatDisplayValue : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(FormatDisplayValue, WritesTheValueForTheReader) {
    const DisplayCase& c = GetParam();
    // ICU puts a narrow no-break space before AM and PM.
    const QString shown =
        formatDisplayValue(c.kind, c.value, c.locale, zone(c.zone)).replace(QChar(0x202F), u' ');
    EXPECT_EQ(shown.toStdString(), c.expected.toStdString());
}

const JSONValue fractional = JSONValue::string(u"2024-03-05T10:15:30.250Z"_s);
const JSONValue whole = JSONValue::string(u"2024-03-05T10:15:30Z"_s);
const JSONValue day = JSONValue::string(u"2024-03-05"_s);

INSTANTIATE_TEST_SUITE_P(
    Values, FormatDisplayValue,
    ::testing::Values(
        DisplayCase{"InstantWithFractionInUTC", ChannelFieldKind::dateTime, fractional, english,
                    "UTC", u"Mar 5, 2024, 10:15 AM"_s},
        DisplayCase{"InstantInTokyo", ChannelFieldKind::dateTime, fractional, english, "Asia/Tokyo",
                    u"Mar 5, 2024, 7:15 PM"_s},
        DisplayCase{"InstantInLosAngeles", ChannelFieldKind::dateTime, whole, english,
                    "America/Los_Angeles", u"Mar 5, 2024, 2:15 AM"_s},
        DisplayCase{"InstantOnTheNextDayInKiritimati", ChannelFieldKind::dateTime, whole, english,
                    "Pacific/Kiritimati", u"Mar 6, 2024, 12:15 AM"_s},
        DisplayCase{"InstantInGermanInBerlin", ChannelFieldKind::dateTime, whole, german,
                    "Europe/Berlin", u"05.03.2024, 11:15"_s},
        DisplayCase{"DayIsNoInstant", ChannelFieldKind::dateTime, day, english, "UTC",
                    u"2024-03-05"_s},
        DisplayCase{"DayInUTC", ChannelFieldKind::date, day, english, "UTC", u"Mar 5, 2024"_s},
        DisplayCase{"DayInKiritimati", ChannelFieldKind::date, day, english, "Pacific/Kiritimati",
                    u"Mar 5, 2024"_s},
        DisplayCase{"DayInPagoPago", ChannelFieldKind::date, day, english, "Pacific/Pago_Pago",
                    u"Mar 5, 2024"_s},
        DisplayCase{"DayInGerman", ChannelFieldKind::date, day, german, "America/New_York",
                    u"05.03.2024"_s},
        DisplayCase{"NoDayAtAll", ChannelFieldKind::date, JSONValue::string(u"next Tuesday"_s),
                    english, "UTC", u"next Tuesday"_s},
        DisplayCase{"DayOfNoMonth", ChannelFieldKind::date, JSONValue::string(u"2024-02-30"_s),
                    english, "UTC", u"2024-02-30"_s},
        DisplayCase{"TextUnderAnotherKind", ChannelFieldKind::url,
                    JSONValue::string(u"2024-03-05"_s), english, "UTC", u"2024-03-05"_s},
        DisplayCase{"NumberAsWritten", ChannelFieldKind::decimal, JSONValue::number(u"1.50"_s),
                    german, "UTC", u"1.50"_s},
        DisplayCase{"LargeNumberUngrouped", ChannelFieldKind::integer,
                    JSONValue::number(u"1234567"_s), english, "UTC", u"1234567"_s},
        DisplayCase{"TrueUnderText", ChannelFieldKind::text, JSONValue::boolean(true), german,
                    "UTC", u"Yes"_s},
        DisplayCase{"FalseUnderBoolean", ChannelFieldKind::boolean, JSONValue::boolean(false),
                    english, "UTC", u"No"_s},
        DisplayCase{"Null", ChannelFieldKind::date, JSONValue::null(), english, "UTC", QString()},
        DisplayCase{"Object", ChannelFieldKind::text,
                    JSONValue::object({{u"a"_s, JSONValue::number(u"1"_s)}}), english, "UTC",
                    QString()},
        DisplayCase{"Array", ChannelFieldKind::choice,
                    JSONValue::array({JSONValue::string(u"a"_s)}), english, "UTC", QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Reader text sizes

// Sets the application font's pixel size for one test and puts the pinned one back.
class BodyTextSize {
public:
    explicit BodyTextSize(int pixels) : saved_(QApplication::font()) {
        QFont font = saved_;
        font.setPixelSize(pixels);
        QApplication::setFont(font);
    }
    ~BodyTextSize() { QApplication::setFont(saved_); }

private:
    QFont saved_;
};

int lineHeightOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    return static_cast<int>(
        std::ceil(metrics.ascent() + metrics.descent() + std::max<qreal>(0, metrics.leading())));
}

// A palette of a light theme: `secondary` text, white text on the `selection` colour.
QPalette themePalette(const QColor& secondary, const QColor& selection) {
    QPalette palette(Qt::black, QColor(0xef, 0xef, 0xef), Qt::white, Qt::darkGray, Qt::gray,
                     Qt::black, Qt::white, Qt::white, QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
    palette.setColor(QPalette::PlaceholderText, secondary);
    palette.setColor(QPalette::Highlight, selection);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

TEST(ReadableTexts, SecondaryAndHighlightedTextsReachFourAndAHalfAndThemesThatDoStayAsTheyAre) {
    struct Case {
        QColor secondary;
        QColor selection;
        bool secondaryKept;
        bool highlightedKept;
    };
    for (const Case& item : {
             // The toolkit's own: half-transparent black (about 4:1), white on a middle blue
             // (3.7:1).
             Case{QColor(0, 0, 0, 128), QColor(48, 140, 198), false, false},
             // A theme that reads well already.
             Case{QColor(0x59, 0x59, 0x59), QColor(0x1c, 0x5a, 0x9c), true, true},
             Case{QColor(0x80, 0x80, 0x80), QColor(0x1c, 0x5a, 0x9c), false, true},
         }) {
        SCOPED_TRACE(item.secondary.name(QColor::HexArgb).toStdString());
        const QPalette theme = themePalette(item.secondary, item.selection);
        const QPalette readable = withReadableTexts(theme);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            const QColor secondary = readable.color(group, QPalette::PlaceholderText);
            for (const QPalette::ColorRole ground :
                 {QPalette::Window, QPalette::Base, QPalette::AlternateBase}) {
                const QColor under = readable.color(group, ground);
                QColor shown = secondary;
                if (secondary.alpha() < 255) {
                    const double a = secondary.alphaF();
                    shown =
                        QColor::fromRgbF(float(secondary.redF() * a + under.redF() * (1 - a)),
                                         float(secondary.greenF() * a + under.greenF() * (1 - a)),
                                         float(secondary.blueF() * a + under.blueF() * (1 - a)));
                }
                EXPECT_GE(test_support::wcagContrast(shown, under), 4.5);
            }
            EXPECT_GE(test_support::wcagContrast(readable.color(group, QPalette::HighlightedText),
                                                 readable.color(group, QPalette::Highlight)),
                      4.5);
            EXPECT_EQ(secondary == theme.color(group, QPalette::PlaceholderText),
                      item.secondaryKept);
            EXPECT_EQ(readable.color(group, QPalette::HighlightedText) == QColor(Qt::white),
                      item.highlightedKept);
            EXPECT_EQ(readable.color(group, QPalette::Highlight), item.selection);
        }
    }
}

TEST(ReaderTextSize, UsesTheBaseSizeWithBodyTextOf13PixelsOrLess) {
    ASSERT_EQ(readerBodyTextSize(), 13);
    EXPECT_EQ(readerTextSize(12), 12);
    EXPECT_EQ(readerFont(16).pixelSize(), 16);
    EXPECT_EQ(readerTextSize(13, 10), 13);

    QFont twelve = QApplication::font();
    twelve.setPixelSize(12);
    EXPECT_EQ(readerLineHeight(12), lineHeightOf(twelve));
    EXPECT_LT(readerLineHeight(12), readerLineHeight(16));
}

TEST(ReaderTextSize, AddsWhatTheBodyTextExceeds13By) {
    const int pinnedSixteen = readerLineHeight(16);
    const int pinnedTwenty = readerLineHeight(20);
    {
        const BodyTextSize larger(17);
        EXPECT_EQ(readerTextSize(12), 16);
        EXPECT_EQ(readerLineHeight(12), pinnedSixteen);
        EXPECT_EQ(readerLineHeight(16), pinnedTwenty);
    }
    EXPECT_EQ(readerTextSize(12), 12);
}

// ---- Reader preferences

struct SuiteCase {
    const char* name;
    std::vector<std::pair<QString, QString>> environment;
    std::optional<QString> suite;
};

class ReaderPreferencesSuite : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(ReaderPreferencesSuite, KeepsTestRunsApartFromTheUsersPreferences) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : GetParam().environment) {
        environment.insert(name, value);
    }
    EXPECT_EQ(readerPreferencesSuite(environment, 4242), GetParam().suite);
}

const QString storage = u"ORRISWEAVE_STORAGE_DIRECTORY"_s;
const QString testRun = u"XCTestConfigurationFilePath"_s;

INSTANTIATE_TEST_SUITE_P(
    Environments, ReaderPreferencesSuite,
    ::testing::Values(SuiteCase{"StorageFolder",
                                {{storage, u"/tmp/reader-run-7"_s}},
                                u"org.orrisweave.Reader.reader-tests.reader-run-7"_s},
                      SuiteCase{"StorageFolderWithSlash",
                                {{storage, u"/tmp/reader-run-7/"_s}},
                                u"org.orrisweave.Reader.reader-tests.reader-run-7"_s},
                      SuiteCase{"StorageFolderWinsOverTestRun",
                                {{storage, u"/tmp/other"_s}, {testRun, u""_s}},
                                u"org.orrisweave.Reader.reader-tests.other"_s},
                      SuiteCase{"TestRun",
                                {{testRun, u""_s}},
                                u"org.orrisweave.Reader.reader-native-tests.4242"_s},
                      SuiteCase{"Neither", {{u"HOME"_s, u"/home/reader"_s}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderPreferences, StoresOfOneSuiteShareTheirContents) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    const std::optional<QString> suite = readerPreferencesSuite(
        QProcessEnvironment::systemEnvironment(), QCoreApplication::applicationPid());
    ASSERT_TRUE(suite.has_value()) << "the tests run as a marked test run";

    {
        const std::unique_ptr<QSettings> first = readerPreferences();
        EXPECT_EQ(first->applicationName(), *suite);
        first->setValue(u"PublicationZoom"_s, 1.3);
    }
    const std::unique_ptr<QSettings> second = readerPreferences();
    EXPECT_EQ(second->value(u"PublicationZoom"_s).toDouble(), 1.3);
    EXPECT_TRUE(second->fileName().startsWith(folder.path())) << second->fileName().toStdString();
}

// ---- Opening addresses

TEST(WorkspaceReaderURLOpener, HandsAWebAddressToTheDesktopOnce) {
    URLHandlerRecorder https(u"https"_s);
    WorkspaceReaderURLOpener opener;

    runTask(opener.open(address(u"https://example.com/posts/1?ref=reader"_s)));

    ASSERT_EQ(https.opened().size(), 1);
    EXPECT_EQ(https.opened().first().toString(), u"https://example.com/posts/1?ref=reader"_s);
}

TEST(WorkspaceReaderURLOpener, RefusesAddressesThatAreNotForABrowser) {
    URLHandlerRecorder file(u"file"_s);
    URLHandlerRecorder https(u"https"_s);
    WorkspaceReaderURLOpener opener;

    for (const QString& text : {u"file:///etc/passwd"_s, u"https://user:secret@example.com/"_s}) {
        try {
            runTask(opener.open(address(text)));
            ADD_FAILURE() << "opened " << text.toStdString();
        } catch (const URLError& error) {
            EXPECT_EQ(error.code(), URLError::Code::unsupportedURL);
        }
    }
    EXPECT_TRUE(file.opened().isEmpty());
    EXPECT_TRUE(https.opened().isEmpty());
}

TEST(WorkspaceReaderURLOpener, FailsWithFileReadUnknownWhenTheDesktopCannotOpenIt) {
    // The offscreen platform opens nothing; elsewhere this would start a browser.
    if (QGuiApplication::platformName() != u"offscreen") {
        GTEST_SKIP() << "needs the offscreen platform";
    }
    WorkspaceReaderURLOpener opener;
    try {
        runTask(opener.open(address(u"http://example.com/"_s)));
        ADD_FAILURE() << "reported success";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::fileReadUnknown);
    }
}

} // namespace
} // namespace orrisweave
