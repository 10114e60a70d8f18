#include "core/model/task_cancelled_error.h"
#include "core/model/url_error.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using Code = URLError::Code;

TEST(URLErrorTest, EqualityIsByCode) {
    const auto address = ChannelURL::parse(u"https://example.com/"_s);
    EXPECT_EQ(URLError(Code::badURL), URLError(Code::badURL, address));
    EXPECT_NE(URLError(Code::badURL), URLError(Code::badServerResponse));
    EXPECT_EQ(URLError(Code::timedOut, address).failingURL(), address);
    EXPECT_FALSE(URLError(Code::timedOut).failingURL().has_value());
}

TEST(URLErrorTest, EveryCodeHasItsOwnNameAndText) {
    QSet<QString> names;
    QSet<QString> descriptions;
    const int last = int(Code::downloadDecodingFailed);
    for (int value = 0; value <= last; ++value) {
        const URLError error(static_cast<Code>(value));
        EXPECT_FALSE(error.errorDescription().isEmpty());
        EXPECT_EQ(QString::fromUtf8(error.what()), error.errorDescription());
        names.insert(URLError::codeName(error.code()));
        descriptions.insert(error.errorDescription());
    }
    EXPECT_EQ(names.size(), last + 1);
    EXPECT_EQ(descriptions.size(), last + 1);
    EXPECT_EQ(URLError::codeName(Code::unknown), u"unknown"_s);
    EXPECT_EQ(URLError::codeName(Code::httpTooManyRedirects), u"httpTooManyRedirects"_s);
    EXPECT_EQ(URLError::codeName(Code::downloadDecodingFailed), u"downloadDecodingFailed"_s);
    EXPECT_EQ(URLError(Code::timedOut).errorDescription(), u"The request timed out."_s);
    EXPECT_EQ(URLError(Code::cancelled).errorDescription(), u"cancelled"_s);
}

TEST(URLErrorTest, TaskCancellationIsADifferentError) {
    const TaskCancelledError cancelled;
    EXPECT_EQ(cancelled.errorDescription(), u"The operation was cancelled."_s);
    EXPECT_NE(cancelled.errorDescription(), URLError(Code::cancelled).errorDescription());
    EXPECT_THROW(throw TaskCancelledError(), DescribedError);
    try {
        throw TaskCancelledError();
    } catch (const URLError&) {
        ADD_FAILURE() << "a task cancellation caught as a URL error";
    } catch (const TaskCancelledError& error) {
        EXPECT_EQ(error, TaskCancelledError());
    }
}

} // namespace
} // namespace orrisweave
