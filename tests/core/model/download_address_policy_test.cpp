#include "core/model/contract_error.h"
#include "core/model/download_address_policy.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

struct AddressCase {
    QString address;
    bool accepted;
};

void expectVerdicts(const std::vector<AddressCase>& cases) {
    for (const AddressCase& entry : cases) {
        SCOPED_TRACE(entry.address.toStdString());
        if (entry.accepted) {
            try {
                const ChannelURL url = validateDownloadURL(entry.address);
                EXPECT_EQ(url.absoluteString(), entry.address);
            } catch (const ChannelContractError& error) {
                ADD_FAILURE() << "refused: " << error.what();
            }
            continue;
        }
        try {
            validateDownloadURL(entry.address);
            ADD_FAILURE() << "accepted";
        } catch (const ChannelContractError& error) {
            EXPECT_EQ(error, ChannelContractError::unsafeURL(entry.address));
            EXPECT_EQ(error.errorDescription(),
                      u"The Channel contains an unsafe URL: "_s + entry.address);
        }
    }
}

QString hostAddress(const QString& host) {
    return u"https://"_s + host + u"/file.zip"_s;
}

TEST(DownloadAddressPolicyTest, JudgesHowTheAddressIsWritten) {
    expectVerdicts({
        {u"https://files.example.com/a.zip"_s, true},
        {u"HTTPS://Files.Example.COM/a.zip"_s, true},
        {u"hTtPs://files.example.com/A.zip"_s, true},
        {u"https://files.example.com"_s, true},
        {u""_s, false},
        {u" https://files.example.com/a.zip"_s, false},
        {u"https://files.example.com/a.zip "_s, false},
        {u"https://files.example.com/a.zip\n"_s, false},
        {u"\thttps://files.example.com/a.zip"_s, false},
        {u"https://files.example.com/a.zip\u00A0"_s, false},
        {u"https://files.example.com/a.zip\u2028"_s, false},
        {u"https://files.example.com\\a.zip"_s, false},
        {u"https://files.example.com/a\\b.zip"_s, false},
        {u"https://files.exa\u200Dmple.com/a.zip"_s, false},
        {u"https://files.example.com/a.zip\u200B"_s, false},
        {u"https://files.example.com/a\u0007.zip"_s, false},
        {u"https://files.example.com/a.zip\u202E"_s, false},
        {u"https://files.example.com/a b.zip"_s, false},
        {u"https://files.example.com/a%zz.zip"_s, false},
        {u"https://files.example.com/%E2%82%AC.zip"_s, true},
    });
}

TEST(DownloadAddressPolicyTest, CountsLengthInUTF16CodeUnits) {
    const QString head = u"https://files.example.com/"_s;
    expectVerdicts({
        {head + QString(2048 - head.size(), u'a'), true},
        {head + QString(2049 - head.size(), u'a'), false},
        {head + u"?q="_s + QString(2048 - head.size() - 3, u'b'), true},
    });
}

TEST(DownloadAddressPolicyTest, RequiresHTTPSWithoutUserInformationOrFragment) {
    expectVerdicts({
        {u"http://files.example.com/a.zip"_s, false},
        {u"ftp://files.example.com/a.zip"_s, false},
        {u"httpss://files.example.com/a.zip"_s, false},
        {u"//files.example.com/a.zip"_s, false},
        {u"/a.zip"_s, false},
        {u"https:files.example.com/a.zip"_s, false},
        {u"https:///a.zip"_s, false},
        {u"https://user@files.example.com/a.zip"_s, false},
        {u"https://user:secret@files.example.com/a.zip"_s, false},
        {u"https://:secret@files.example.com/a.zip"_s, false},
        {u"https://@files.example.com/a.zip"_s, false},
        {u"https://files.example.com/a.zip#part"_s, false},
        {u"https://files.example.com/a.zip#"_s, false},
    });
}

TEST(DownloadAddressPolicyTest, AllowsOnlyTheDefaultPort) {
    expectVerdicts({
        {u"https://files.example.com:443/a.zip"_s, true},
        {u"https://files.example.com:/a.zip"_s, true},
        {u"https://files.example.com:8443/a.zip"_s, false},
        {u"https://files.example.com:80/a.zip"_s, false},
        {u"https://files.example.com:0/a.zip"_s, false},
        {u"https://files.example.com:444/a.zip"_s, false},
        {u"https://files.example.com:99999/a.zip"_s, false},
        {u"https://[2606:4700::1]:443/a.zip"_s, true},
        {u"https://[2606:4700::1]:8443/a.zip"_s, false},
    });
}

TEST(DownloadAddressPolicyTest, JudgesIPv4HostsByTheirBlock) {
    const std::vector<std::pair<QString, bool>> hosts = {
        {u"8.8.8.8"_s, true},          {u"1.1.1.1"_s, true},          {u"100.63.255.255"_s, true},
        {u"100.128.0.1"_s, true},      {u"169.253.0.1"_s, true},      {u"172.15.0.1"_s, true},
        {u"172.32.0.1"_s, true},       {u"192.1.0.1"_s, true},        {u"192.88.98.1"_s, true},
        {u"192.169.0.1"_s, true},      {u"198.17.0.1"_s, true},       {u"198.20.0.1"_s, true},
        {u"198.51.101.1"_s, true},     {u"203.0.114.1"_s, true},      {u"223.255.255.255"_s, true},
        {u"0.0.0.0"_s, false},         {u"0.1.2.3"_s, false},         {u"10.1.2.3"_s, false},
        {u"100.64.0.1"_s, false},      {u"100.127.255.255"_s, false}, {u"127.0.0.1"_s, false},
        {u"127.255.0.9"_s, false},     {u"169.254.169.254"_s, false}, {u"172.16.0.1"_s, false},
        {u"172.31.255.255"_s, false},  {u"192.0.0.1"_s, false},       {u"192.0.2.1"_s, false},
        {u"192.0.200.1"_s, false},     {u"192.2.1.1"_s, false},       {u"192.88.99.1"_s, false},
        {u"192.168.1.1"_s, false},     {u"198.18.0.1"_s, false},      {u"198.19.255.255"_s, false},
        {u"198.51.100.7"_s, false},    {u"203.0.113.9"_s, false},     {u"224.0.0.1"_s, false},
        {u"239.255.255.250"_s, false}, {u"240.0.0.1"_s, false},       {u"255.255.255.255"_s, false},
        {u"127.0.0.1."_s, false},      {u"8.8.8.8."_s, true},
    };
    std::vector<AddressCase> cases;
    for (const auto& [host, accepted] : hosts) {
        cases.push_back({hostAddress(host), accepted});
    }
    expectVerdicts(cases);
}

TEST(DownloadAddressPolicyTest, JudgesIPv6HostsByTheirBlock) {
    const std::vector<std::pair<QString, bool>> hosts = {
        {u"2606:4700::1"_s, true},
        {u"2001:200::1"_s, true},
        {u"2a00:1450::1"_s, true},
        {u"3fff::1"_s, true},
        {u"2001:DB9::1"_s, true},
        {u"::ffff:8.8.8.8"_s, true},
        {u"::FFFF:0808:0808"_s, true},
        {u"::"_s, false},
        {u"::1"_s, false},
        {u"fe80::1"_s, false},
        {u"fc00::1"_s, false},
        {u"fd12:3456::1"_s, false},
        {u"ff02::1"_s, false},
        {u"4000::1"_s, false},
        {u"1fff::1"_s, false},
        {u"2001:db8::1"_s, false},
        {u"2001::1"_s, false},
        {u"2001:1ff::1"_s, false},
        {u"2002::1"_s, false},
        {u"2002:808:808::1"_s, false},
        {u"::ffff:10.0.0.1"_s, false},
        {u"::ffff:127.0.0.1"_s, false},
        {u"::ffff:7f00:1"_s, false},
        {u"::8.8.8.8"_s, false},
        {u"64:ff9b::808:808"_s, false},
        {u"::ffff:0:808:808"_s, false},
    };
    std::vector<AddressCase> cases;
    for (const auto& [host, accepted] : hosts) {
        cases.push_back({hostAddress(u"["_s + host + u"]"_s), accepted});
    }
    expectVerdicts(cases);
}

TEST(DownloadAddressPolicyTest, RequiresAPublicHostName) {
    const std::vector<std::pair<QString, bool>> hosts = {
        {u"example.com"_s, true},
        {u"files.example.com."_s, true},
        {u"xn--bcher-kva.example"_s, true},
        {u"a-b.example.com"_s, true},
        {u"1password.com"_s, true},
        {u"localhost.example.com"_s, true},
        {u"example.localhost.com"_s, true},
        {u"localhost"_s, false},
        {u"fileserver"_s, false},
        {u"fileserver."_s, false},
        {u"printer.local"_s, false},
        {u"printer.local."_s, false},
        {u"PRINTER.LOCAL"_s, false},
        {u"dev.localhost"_s, false},
        {u"service.internal"_s, false},
        {u"-files.example.com"_s, false},
        {u"files-.example.com"_s, false},
        {u"files.-example.com"_s, false},
        {u"my_files.example.com"_s, false},
        {u"files.exa~mple.com"_s, false},
        {u"files.exa%41mple.com"_s, false},
        {u"files.example.com$"_s, false},
        {u"1.2.3"_s, false},
        {u"1.2.3.4.5"_s, false},
        {u"1.2.3.256"_s, false},
        {u"010.1.2.3"_s, false},
        {u"123.45"_s, false},
    };
    std::vector<AddressCase> cases;
    for (const auto& [host, accepted] : hosts) {
        cases.push_back({hostAddress(host), accepted});
    }
    expectVerdicts(cases);
}

// A resolver (and QUrl) reads these as IPv4 addresses: 0x7f.1 is 127.0.0.1.
TEST(DownloadAddressPolicyTest, RefusesIPv4AddressesInOtherNotations) {
    const std::vector<std::pair<QString, bool>> hosts = {
        {u"0x7f.1"_s, false},
        {u"0x7F.0.0.1"_s, false},
        {u"0x7f000001"_s, false},
        {u"127.0x0.0.1"_s, false},
        {u"0xa.0xb.0xc.0xd"_s, false},
        {u"0x8.0x8.0x8.0x8"_s, false},
        {u"0177.0.0.01"_s, false},
        {u"0x7f.1."_s, false},
        {u"2130706433"_s, false},
        {u"0x.0x"_s, false},
        {u"0xcafe.example.com"_s, true},
        {u"example.0x7f"_s, true},
        {u"0x1.0x2.0x3.0x4.0x5"_s, true},
        {u"0xg.1"_s, true},
    };
    std::vector<AddressCase> cases;
    for (const auto& [host, accepted] : hosts) {
        cases.push_back({hostAddress(host), accepted});
    }
    expectVerdicts(cases);
}

TEST(DownloadAddressPolicyTest, RefusesSignedAndCredentialQueryNames) {
    const QString base = u"https://files.example.com/a.zip?"_s;
    const std::vector<std::pair<QString, bool>> queries = {
        {u"X-Amz-Date=20240101"_s, false},
        {u"x-amz-signature=abc"_s, false},
        {u"X-Goog-Expires=60"_s, false},
        {u"x-goog-"_s, false},
        {u"Signature=abc"_s, false},
        {u"sig=abc"_s, false},
        {u"SIG"_s, false},
        {u"token=abc"_s, false},
        {u"Access_Token=abc"_s, false},
        {u"API_KEY=abc"_s, false},
        {u"apikey=abc"_s, false},
        {u"key=abc"_s, false},
        {u"password=abc"_s, false},
        {u"Credential=abc"_s, false},
        {u"v=2&token=abc"_s, false},
        {u"%73ignature=abc"_s, false},
        {u"x%2Damz%2Ddate=1"_s, false},
        {u"tokens=abc"_s, true},
        {u"keyword=abc"_s, true},
        {u"sigma=abc"_s, true},
        {u"x-amz=abc"_s, true},
        {u"amz-x-date=1"_s, true},
        {u"download=signature"_s, true},
        {u"v=token&w=x-amz-date"_s, true},
        {u""_s, true},
        {u"&&"_s, true},
        {u"="_s, true},
    };
    std::vector<AddressCase> cases;
    for (const auto& [query, accepted] : queries) {
        cases.push_back({base + query, accepted});
    }
    cases.push_back({u"https://files.example.com/signature/token/key.zip"_s, true});
    expectVerdicts(cases);
}

} // namespace
} // namespace orrisweave
