#pragma once

// Pieces of manifest text that the generators share: ids that never meet across groups, quoted
// texts and deterministic words.

#include <QByteArray>
#include <cstdio>

namespace orrisweave::manifest_text {

// Id groups, so that ids of different things never meet.
enum class Group : unsigned {
    channel = 1,
    publication,
    view,
    objectType,
    record,
    collection,
    placement
};

inline QByteArray uuid(Group group, long long index) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012llx", static_cast<unsigned>(group),
                  index + 1);
    return QByteArray(text, 36);
}

inline QByteArray quoted(const QByteArray& text) {
    return '"' + text + '"';
}

// One element of an object type's "fields", named after its key.
inline QByteArray field(const QByteArray& key, const char* kind, bool required,
                        const QByteArray& configuration = "null") {
    return "{\"key\":\"" + key + "\",\"name\":\"" + key + "\",\"kind\":\"" + kind +
           "\",\"required\":" + (required ? "true" : "false") +
           ",\"configuration\":" + configuration + '}';
}

// Deterministic words for texts and padding.
class Words {
public:
    QByteArray take(int count) {
        QByteArray text;
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                text += ' ';
            }
            text += next();
        }
        return text;
    }
    // Exactly `bytes` bytes of ASCII words, each after a space.
    QByteArray pad(qsizetype bytes) {
        QByteArray text;
        text.reserve(bytes);
        while (text.size() < bytes) {
            text += ' ';
            text += next();
        }
        text.truncate(bytes);
        return text;
    }

private:
    const char* next() {
        static const char* const vocabulary[] = {
            "harbour", "tide",  "walk",  "lighthouse", "quay",    "market", "ferry", "north",
            "steps",   "guide", "route", "old",        "garden",  "pier",   "lamp",  "stone",
            "bridge",  "notes", "river", "map",        "evening", "south",  "field", "archive"};
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return vocabulary[(state_ >> 33) % (sizeof vocabulary / sizeof *vocabulary)];
    }
    unsigned long long state_ = 0x2545F4914F6CDD1Dull;
};

} // namespace orrisweave::manifest_text
