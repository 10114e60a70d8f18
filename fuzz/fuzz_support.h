#pragma once

// What the fuzz targets share: turning the input into the text a parser takes, and stopping with
// a message when an invariant breaks, so that libFuzzer keeps the input as a crash.

#include "core/model/described_error.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace orrisweave::fuzzing {

[[noreturn]] inline void broken(const char* invariant) {
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

inline void require(bool holds, const char* invariant) {
    if (!holds) {
        broken(invariant);
    }
}

// Every error the reader shows must say something.
inline void requireDescribed(const DescribedError& error) {
    require(!error.errorDescription().isEmpty(), "an error without a description");
}

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

inline QString textOf(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace orrisweave::fuzzing
