// orrisweave-check: checks documents the way the reader does, from the command line.
//
//   orrisweave-check json [--max-depth N] FILE     FILE "-" reads standard input
//   orrisweave-check manifest FILE CONTENT-TYPE     decodes and validates a Channel manifest
//
// Exit status: 0 the document is accepted ("valid" is printed; for a manifest followed by the
// Channel's name and what it holds), 1 it is refused (the reader's message is printed), 2 the
// command could not run (usage or input error, on standard error).

#include "core/model/contract_error.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/strict_json_scanner.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace orrisweave;
using namespace Qt::StringLiterals;

namespace {

constexpr int accepted = 0;
constexpr int refused = 1;
constexpr int cannotRun = 2;

constexpr std::int64_t defaultMaximumDepth = 64;
// The checker recurses once per nesting level; this keeps a chosen limit within the stack.
constexpr std::int64_t largestMaximumDepth = 10000;

constexpr const char* usageText = "usage: orrisweave-check json [--max-depth N] FILE\n"
                                  "       orrisweave-check manifest FILE CONTENT-TYPE\n"
                                  "       (FILE - reads standard input)\n";

// Control characters in published text (a Channel name, an address in a message) are written as
// \uXXXX, so that a manifest cannot send escape sequences to the terminal.
QString withVisibleControls(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        } else {
            shown += c;
        }
    }
    return shown;
}

void printLine(std::FILE* stream, const QString& text) {
    const QByteArray bytes = withVisibleControls(text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
}

int usageError(const std::string& problem) {
    std::fprintf(stderr, "orrisweave-check: %s\n%s", problem.c_str(), usageText);
    return cannotRun;
}

std::optional<QByteArray> readInput(const std::string& path) {
    QFile file;
    bool opened = false;
    if (path == "-") {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(QString::fromLocal8Bit(path.c_str()));
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        std::fprintf(stderr, "orrisweave-check: cannot open %s: %s\n", path.c_str(),
                     file.errorString().toLocal8Bit().constData());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "orrisweave-check: cannot read %s: %s\n", path.c_str(),
                     file.errorString().toLocal8Bit().constData());
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::int64_t> parseDepth(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > largestMaximumDepth) {
        return std::nullopt;
    }
    return value;
}

// Options and operands shared by the modes: [--max-depth N] FILE.
struct CheckRequest {
    std::int64_t maximumDepth = defaultMaximumDepth;
    std::string path;
};

std::optional<CheckRequest> parseRequest(const std::vector<std::string>& arguments) {
    CheckRequest request;
    std::optional<std::string> path;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--max-depth") {
            if (i + 1 == arguments.size()) {
                usageError("--max-depth needs a value");
                return std::nullopt;
            }
            const auto depth = parseDepth(arguments[++i]);
            if (!depth) {
                usageError("--max-depth takes a whole number from 0 to " +
                           std::to_string(largestMaximumDepth));
                return std::nullopt;
            }
            request.maximumDepth = *depth;
        } else if (argument.size() > 1 && argument[0] == '-') {
            usageError("unknown option " + argument);
            return std::nullopt;
        } else if (path) {
            usageError("only one FILE may be given");
            return std::nullopt;
        } else {
            path = argument;
        }
    }
    if (!path) {
        usageError("no FILE given");
        return std::nullopt;
    }
    request.path = *path;
    return request;
}

int runJSONCheck(const std::vector<std::string>& arguments) {
    const auto request = parseRequest(arguments);
    if (!request) {
        return cannotRun;
    }
    const auto body = readInput(request->path);
    if (!body) {
        return cannotRun;
    }
    try {
        checkJSONDocument(*body, request->maximumDepth);
    } catch (const ChannelContractError& error) {
        printLine(stdout, error.errorDescription());
        return refused;
    }
    std::puts("valid");
    return accepted;
}

template <typename List> QString count(const List& list) {
    return QString::number(list.size());
}

// manifest FILE CONTENT-TYPE: the whole pipeline with the standard limits.
int runManifestCheck(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) {
        return usageError("manifest takes FILE and CONTENT-TYPE");
    }
    const auto body = readInput(arguments[0]);
    if (!body) {
        return cannotRun;
    }
    const QString contentType =
        QString::fromUtf8(arguments[1].data(), static_cast<qsizetype>(arguments[1].size()));
    try {
        const ChannelSnapshot snapshot = ChannelManifestDecoder().decode(*body, contentType);
        // Concatenated, not QString::arg: a name may itself hold "%2".
        printLine(stdout, u"valid: "_s + snapshot.channel.name + u" ("_s + count(snapshot.views) +
                              u" views, "_s + count(snapshot.objectTypes) + u" object types, "_s +
                              count(snapshot.records) + u" records, "_s +
                              count(snapshot.collections) + u" collections)"_s);
    } catch (const ChannelContractError& error) {
        printLine(stdout, error.errorDescription());
        return refused;
    }
    return accepted;
}

struct Mode {
    std::string_view name;
    int (*run)(const std::vector<std::string>& arguments);
};

constexpr Mode commandModes[] = {
    {"json", runJSONCheck},
    {"manifest", runManifestCheck},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usageError("no mode given");
    }
    const std::string_view mode = argv[1];
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    for (const Mode& candidate : commandModes) {
        if (candidate.name == mode) {
            return candidate.run(arguments);
        }
    }
    return usageError("unknown mode " + std::string(mode));
}
