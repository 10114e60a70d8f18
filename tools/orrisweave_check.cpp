// orrisweave-check: checks documents the way the reader does, from the command line.
//
//   orrisweave-check json [--max-depth N] FILE     FILE "-" reads standard input
//
// Exit status: 0 the document is accepted ("valid" is printed), 1 it is refused (the reader's
// message is printed), 2 the command could not run (usage or input error, on standard error).

#include "core/model/contract_error.h"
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

namespace {

constexpr int kAccepted = 0;
constexpr int kRefused = 1;
constexpr int kCannotRun = 2;

constexpr std::int64_t kDefaultMaximumDepth = 64;
// The checker recurses once per nesting level; this keeps a chosen limit within the stack.
constexpr std::int64_t kLargestMaximumDepth = 10000;

constexpr const char* kUsage = "usage: orrisweave-check json [--max-depth N] FILE\n"
                               "       (FILE - reads standard input)\n";

void printLine(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
}

int usageError(const std::string& problem) {
    std::fprintf(stderr, "orrisweave-check: %s\n%s", problem.c_str(), kUsage);
    return kCannotRun;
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
        value > kLargestMaximumDepth) {
        return std::nullopt;
    }
    return value;
}

// Options and operands shared by the modes: [--max-depth N] FILE.
struct CheckRequest {
    std::int64_t maximumDepth = kDefaultMaximumDepth;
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
                           std::to_string(kLargestMaximumDepth));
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
        return kCannotRun;
    }
    const auto body = readInput(request->path);
    if (!body) {
        return kCannotRun;
    }
    try {
        checkJSONDocument(*body, request->maximumDepth);
    } catch (const ChannelContractError& error) {
        printLine(stdout, error.errorDescription());
        return kRefused;
    }
    std::puts("valid");
    return kAccepted;
}

struct Mode {
    std::string_view name;
    int (*run)(const std::vector<std::string>& arguments);
};

constexpr Mode kModes[] = {
    {"json", runJSONCheck},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usageError("no mode given");
    }
    const std::string_view mode = argv[1];
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    for (const Mode& candidate : kModes) {
        if (candidate.name == mode) {
            return candidate.run(arguments);
        }
    }
    return usageError("unknown mode " + std::string(mode));
}
