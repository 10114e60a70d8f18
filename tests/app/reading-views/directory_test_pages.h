/*
 * Builds the JSON body of one directory page for tests, from a small specification. The channels
 * are derived from their numbers alone, so the same specification gives the same bytes and a test
 * can predict each field.
 */
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace orrisweave::test_support {

// A directory page of made-up Channels numbered from `firstNumber`: "Channel N" by "ownerN" in
// "News", summary "Summary <b>N</b>" (none when N % 3 == 2), manifest
// "/published/@ownerN/channel-N/manifest.json"; with links to the pages around `pageNumber`.
struct DirectoryPageSpec {
    int channels = 0;
    int firstNumber = 0;
    QStringList categories{QStringLiteral("News")};
    bool next = false;
    bool previous = false;
    // Used for the links alone. It is not tied to firstNumber, so callers keep the two consistent.
    int pageNumber = 1;
};

inline QByteArray directoryPage(const DirectoryPageSpec& spec) {
    QJsonArray channels;
    // Counts from firstNumber up to, but not including, firstNumber + channels; zero channels give
    // an empty array. The id pads the number to 12 digits: 7 ends in 000000000007.
    for (int number = spec.firstNumber; number < spec.firstNumber + spec.channels; ++number) {
        const QString text = QString::number(number);
        QJsonObject channel{
            {QStringLiteral("id"),
             QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QChar(u'0'))},
            {QStringLiteral("name"), QString(QStringLiteral("Channel ") + text)},
            {QStringLiteral("ownerHandle"), QString(QStringLiteral("owner") + text)},
            {QStringLiteral("category"), QStringLiteral("News")},
            {QStringLiteral("manifestPath"),
             QStringLiteral("/published/@owner%1/channel-%1/manifest.json").arg(text)},
        };
        // Numbers 2, 5 and 8 get no summary key at all, rather than a null.
        if (number % 3 != 2) {
            channel.insert(QStringLiteral("summary"),
                           QStringLiteral("Summary <b>%1</b>").arg(text));
        }
        channels.append(channel);
    }
    QJsonObject page{{QStringLiteral("channels"), channels},
                     {QStringLiteral("categories"), QJsonArray::fromStringList(spec.categories)}};
    const auto link = [](int page) -> QString {
        return QStringLiteral("/api/directory?page=") + QString::number(page);
    };
    // For page 2 the links lead to pages 3 and 1. Nothing is clamped: previous on page 1 gives
    // page 0.
    if (spec.next) {
        page.insert(QStringLiteral("next"), link(spec.pageNumber + 1));
    }
    if (spec.previous) {
        page.insert(QStringLiteral("previous"), link(spec.pageNumber - 1));
    }
    return QJsonDocument(page).toJson(QJsonDocument::Compact);
}

} // namespace orrisweave::test_support
