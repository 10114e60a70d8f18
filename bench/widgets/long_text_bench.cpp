#include "app/collections/placement_row_metrics.h"
#include "app/collections/reader_detail_view_controller.h"
#include "app/collections/reader_row_label.h"
#include "app/interface-views/channel_home_view_controller.h"
#include "app/interface-views/map_panel_view.h"
#include "app/reading-views/search_result_detail_view_controller.h"
#include "app/shell/reader_line_label.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "tools/manifest_generator.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <memory>

using namespace orrisweave;
using namespace Qt::StringLiterals;

// Measuring and painting what shows publisher texts of a megabyte: a placement row's two-line
// summary, the toolbar's one-line title, a Channel's Home page, a record's detail pane, a search
// result's and a map pin's.

namespace {

constexpr qsizetype mebibyte = 1024 * 1024;

// Words and spaces, `length` characters long, as a long summary would be written.
QString longText(qsizetype length) {
    const QString word = u"harbour lights "_s;
    QString text = word.repeated(length / word.size() + 1);
    text.truncate(length);
    return text;
}

void paint(QWidget& widget, QImage& canvas) {
    canvas.fill(Qt::white);
    widget.render(&canvas);
}

void BM_RowSummaryOfOneMebibyte(benchmark::State& state) {
    const QString text = longText(mebibyte);
    const QFont font = QApplication::font();
    ReaderRowLabel label(text, font, 2);
    QImage canvas(300, 2 * ReaderRowLabel::lineHeight(font), QImage::Format_ARGB32_Premultiplied);
    label.resize(canvas.size());
    for (auto _ : state) {
        // The row height, the label's own height and its paint.
        benchmark::DoNotOptimize(measuredSummaryHeight(text, 300));
        benchmark::DoNotOptimize(label.heightForWidth(300));
        paint(label, canvas);
    }
}
BENCHMARK(BM_RowSummaryOfOneMebibyte)->Unit(benchmark::kMillisecond);

void BM_ToolbarTitleOfOneMebibyte(benchmark::State& state) {
    const QString text = longText(mebibyte);
    ReaderLineLabel label;
    QImage canvas(400, 24, QImage::Format_ARGB32_Premultiplied);
    label.resize(canvas.size());
    for (auto _ : state) {
        label.setText(text);
        benchmark::DoNotOptimize(label.sizeHint());
        paint(label, canvas);
        label.clear();
    }
}
BENCHMARK(BM_ToolbarTitleOfOneMebibyte)->Unit(benchmark::kMillisecond);

// A Channel named with 300,000 characters and summarised in a mebibyte.
ChannelSnapshotPtr longTextSnapshot() {
    ManifestShape shape;
    shape.records = 4;
    shape.collections = 2;
    shape.placements = 5;
    shape.depth = 2;
    shape.objectTypes = 1;
    shape.targetBytes = 0;
    QJsonObject root = QJsonDocument::fromJson(generateManifest(shape)).object();
    QJsonObject channel = root.value(u"channel"_s).toObject();
    channel.insert(u"name"_s, longText(300'000));
    channel.insert(u"summary"_s, longText(mebibyte));
    root.insert(u"channel"_s, channel);
    return std::make_shared<const ChannelSnapshot>(ChannelManifestDecoder().decode(
        QJsonDocument(root).toJson(QJsonDocument::Compact), generatedManifestContentType(shape)));
}

void BM_HomePageOfLongTexts(benchmark::State& state) {
    const ChannelSnapshotPtr snapshot = longTextSnapshot();
    ChannelHomeViewController page;
    page.resize(860, 640);
    page.show();
    QImage canvas(page.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Building the page, laying it out at the window's width and painting it.
        page.showChannel(snapshot);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        paint(page, canvas);
    }
}
BENCHMARK(BM_HomePageOfLongTexts)->Unit(benchmark::kMillisecond);

// A record whose title, summary and one more long text field each hold a mebibyte.
ChannelSnapshotPtr longRecordSnapshot() {
    ManifestShape shape;
    shape.records = 1;
    shape.collections = 1;
    shape.placements = 1;
    shape.depth = 1;
    shape.objectTypes = 1;
    shape.targetBytes = 0;
    QJsonObject root = QJsonDocument::fromJson(generateManifest(shape)).object();
    QJsonArray types = root.value(u"objectTypes"_s).toArray();
    QJsonObject type = types.at(0).toObject();
    QJsonArray fields = type.value(u"fields"_s).toArray();
    fields.append(QJsonObject{{u"key"_s, u"notes"_s},
                              {u"name"_s, u"notes"_s},
                              {u"kind"_s, u"longText"_s},
                              {u"required"_s, false},
                              {u"configuration"_s, QJsonValue::Null}});
    type.insert(u"fields"_s, fields);
    types.replace(0, type);
    root.insert(u"objectTypes"_s, types);
    QJsonArray records = root.value(u"records"_s).toArray();
    QJsonObject record = records.at(0).toObject();
    QJsonObject values = record.value(u"values"_s).toObject();
    for (const QString& key : {u"title"_s, u"body"_s, u"notes"_s}) {
        values.insert(key, longText(mebibyte));
    }
    record.insert(u"values"_s, values);
    records.replace(0, record);
    root.insert(u"records"_s, records);
    return std::make_shared<const ChannelSnapshot>(ChannelManifestDecoder().decode(
        QJsonDocument(root).toJson(QJsonDocument::Compact), generatedManifestContentType(shape)));
}

void BM_DetailPaneOfLongTexts(benchmark::State& state) {
    const ChannelSnapshotPtr snapshot = longRecordSnapshot();
    const ChannelRecord& record = snapshot->records.front();
    const ChannelObjectType& type = snapshot->objectTypes.front();
    const ChannelPlacementPresentation placement(
        ChannelPlacement::record(QUuid::createUuid(), record.id),
        ChannelRecordPresentation(record, type));
    ReaderDetailViewController pane(ChannelViewKind::browse);
    pane.resize(420, 640);
    pane.show();
    QImage canvas(pane.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Showing the record, laying the pane out at its width and painting it; the previous
        // content goes as the event loop would delete it.
        pane.showPlacementDetail(placement, {}, snapshot);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        paint(pane, canvas);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_DetailPaneOfLongTexts)->Unit(benchmark::kMillisecond);

void BM_SearchResultDetailOfLongTexts(benchmark::State& state) {
    const ChannelSearchResult result{longText(mebibyte), longText(mebibyte),
                                     *ChannelURL::parse(u"https://example.com/result"_s)};
    QImage canvas(SearchResultDetailViewController::preferredContentSize,
                  QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Making the popover's content, laying it out at its size and painting it.
        SearchResultDetailViewController detail(result);
        detail.show();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        paint(detail, canvas);
    }
}
BENCHMARK(BM_SearchResultDetailOfLongTexts)->Unit(benchmark::kMillisecond);

void BM_MapPinDetailOfLongTexts(benchmark::State& state) {
    // As long as a Map view allows: a 200-character title, a 300-character subtitle, a
    // 1,000-character address and a 20,000-character description.
    ChannelMapPin pin;
    pin.id = QUuid::createUuid();
    pin.recordID = QUuid::createUuid();
    pin.title = longText(200);
    pin.subtitle = longText(300);
    pin.address = longText(1'000);
    pin.description = longText(20'000);
    ChannelMapPresentation presentation;
    presentation.name = u"Harbour Walk"_s;
    presentation.pins = {pin};
    ChannelMapReaderState showing;
    showing.showingDetail = true;
    MapPanelView panel;
    panel.resize(320, 480);
    panel.showState(&presentation, showing, false);
    panel.show();
    QImage canvas(panel.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Showing the pin, which lays the detail out at once, and painting the panel.
        panel.showDetail(&pin);
        paint(panel, canvas);
    }
}
BENCHMARK(BM_MapPinDetailOfLongTexts)->Unit(benchmark::kMillisecond);

} // namespace
