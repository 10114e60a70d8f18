#pragma once

#include "core/model/channel_url.h"
#include "core/model/described_error.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

namespace orrisweave {

// A Channel shipped with the application together with a copy of its manifest, so that a first
// start installs it without a request.
class StarterChannel final {
public:
    // Without a manifest address the manifest belongs to `installURL`.
    StarterChannel(QUuid id, ChannelURL installURL, std::optional<ChannelURL> manifestURL,
                   QString contentType, QByteArray bytes);

    // Must equal the shipped manifest's channel id.
    const QUuid& id() const { return id_; }
    // The address the Channel is installed under.
    const ChannelURL& installURL() const { return installURL_; }
    // The address the shipped manifest belongs to; Content Page resources resolve against it.
    const ChannelURL& manifestURL() const { return manifestURL_; }
    // The shipped manifest's media type, handed to the decoder.
    const QString& contentType() const { return contentType_; }
    const QByteArray& bytes() const { return bytes_; }

private:
    QUuid id_;
    ChannelURL installURL_;
    ChannelURL manifestURL_;
    QString contentType_;
    QByteArray bytes_;
};

// Two starters of one list that repeat an identity or an address.
class StarterChannelError final : public DescribedError {
public:
    enum class Case { duplicateIdentity, duplicateURL };

    static StarterChannelError duplicateIdentity(const QUuid& id);
    static StarterChannelError duplicateURL(const ChannelURL& url);

    Case errorCase() const { return case_; }
    // The repeated id of duplicateIdentity; null otherwise.
    const QUuid& id() const { return id_; }
    // The repeated address of duplicateURL; none otherwise.
    const std::optional<ChannelURL>& url() const { return url_; }

    QString errorDescription() const override;

    // The same case with an equal payload.
    friend bool operator==(const StarterChannelError& a, const StarterChannelError& b) {
        return a.case_ == b.case_ && a.id_ == b.id_ && a.url_ == b.url_;
    }

private:
    StarterChannelError(Case errorCase, QUuid id, std::optional<ChannelURL> url);

    Case case_;
    QUuid id_;
    std::optional<ChannelURL> url_;
};

} // namespace orrisweave
