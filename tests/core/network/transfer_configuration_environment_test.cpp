/*
 * Builds transfer configurations from an environment variable that names a file of PEM
 * certificates, and checks both the resulting settings and their effect on a real HTTPS fetch. The
 * environment is passed in as a value, so the process's own variables play no part. A usable file
 * adds its certificates to the system's, while an unusable or absent one must give exactly the
 * default configuration. The fixture supplies a fresh folder and a local server for each test.
 */
#include "core/model/url_error.h"
#include "core/network/http_transfer.h"
#include "core/network/transfer_configuration_environment.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::HTTPSTestServer;
using test_support::runTask;
using test_support::TestCertificateAuthority;
using test_support::TestHTTPResponse;

// Takes its arguments by value because a coroutine can be suspended after the caller's temporaries
// are gone. The 1024-byte limit is ample for the two-byte body served here. A failed transfer
// leaves as an exception through runTask.
QCoro::Task<int> fetchStatus(ChannelURL url, ChannelTransferConfiguration configuration) {
    HTTPTransferOptions options;
    options.configuration = std::move(configuration);
    HTTPTransferRequest request{std::move(url)};
    const HTTPBodyLimit limit{1024};
    const HTTPBufferedResponse response =
        co_await fetchHTTPResponse(std::move(request), std::move(options), limit);
    co_return response.head.statusCode;
}

class TransferConfigurationEnvironmentTest : public ::testing::Test {
protected:
    // Uses EXPECT because ASSERT needs a function that returns void. The QFile closes on return,
    // so the bytes are flushed before a caller reads the path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QProcessEnvironment environmentWith(const QString& value) {
        QProcessEnvironment environment;
        environment.insert(testCACertificatesVariable, value);
        return environment;
    }

    QTemporaryDir folder;
    HTTPSTestServer server;
};

TEST_F(TransferConfigurationEnvironmentTest, TheNamedAuthoritiesAreTrustedNextToTheSystems) {
    const QSslCertificate authority = TestCertificateAuthority::shared().certificate();
    // A second, unrelated authority shows that every certificate in the file is read, in file
    // order, and not just the first.
    const QSslCertificate other = TestCertificateAuthority().certificate();
    const QString path = writeFile(u"ca.pem"_s, authority.toPem() + other.toPem());

    const ChannelTransferConfiguration configuration =
        transferConfigurationFromEnvironment(environmentWith(path));
    EXPECT_EQ(configuration.additionalTrustedCertificates,
              (QList<QSslCertificate>{authority, other}));
    EXPECT_FALSE(configuration.proxy.has_value());
    const QSslConfiguration tls = configuration.sslConfiguration();
    // Extra trust must not come from switching peer verification off.
    EXPECT_NE(tls.peerVerifyMode(), QSslSocket::VerifyNone);
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    // The two are added to the system's list and do not replace it: with 140 system certificates,
    // 142 are expected.
    EXPECT_EQ(tls.caCertificates().size(), system.size() + 2);
    // A machine may have no system certificates, and first() must not be called on an empty list.
    if (!system.isEmpty()) {
        EXPECT_TRUE(tls.caCertificates().contains(system.first()));
    }

    server.route("/", TestHTTPResponse::withBody(200, "ok"));
    EXPECT_EQ(runTask(fetchStatus(server.url(u"/"), configuration)), 200);
}

TEST_F(TransferConfigurationEnvironmentTest, WithoutAUsableFileNothingIsAddedAndNothingTrusted) {
    const QString garbage = writeFile(u"garbage.pem"_s, "-----BEGIN CERTIFICATE-----\nnope\n");
    // Has a PEM header but no certificate that can be decoded, so the file opens and yet yields
    // nothing.
    for (const QString& value :
         {garbage, folder.filePath(u"missing.pem"_s), folder.path(), u""_s}) {
        EXPECT_EQ(transferConfigurationFromEnvironment(environmentWith(value)),
                  ChannelTransferConfiguration{})
            << value.toStdString();
    }
    // Here the variable is not set at all, unlike the values above.
    EXPECT_EQ(transferConfigurationFromEnvironment(QProcessEnvironment()),
              ChannelTransferConfiguration{});

    // The default configuration does not trust the test authority: verification is on.
    server.route("/", TestHTTPResponse::withBody(200, "ok"));
    EXPECT_THROW(runTask(fetchStatus(server.url(u"/"),
                                     transferConfigurationFromEnvironment(QProcessEnvironment()))),
                 URLError);
}

} // namespace
} // namespace orrisweave
