#include "app/interface-views/downloads_view_controller.h"
#include "core/model/notification_center.h"
#include "tests/app/interface-views/download_test_doubles.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace orrisweave;
using namespace Qt::StringLiterals;

namespace {

std::vector<ChannelDownloadRow> manyFiles(int count) {
    std::vector<ChannelDownloadRow> rows;
    rows.reserve(size_t(count));
    for (int number = 0; number < count; ++number) {
        const QString name = u"file-"_s + QString::number(number) + u".pdf"_s;
        rows.push_back(
            ChannelDownloadRow{{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()},
                               name,
                               *ChannelURL::parse(u"https://files.example.com/"_s + name),
                               Instant::fromSecondsSince1970(1'700'000'000 + number),
                               u"PDF"_s});
    }
    return rows;
}

struct DownloadsWindow {
    ReaderDownloadService service{std::make_shared<test_support::HeldDownloadDestination>(),
                                  std::make_shared<test_support::UnreachedFileDownloader>()};
    DownloadsViewController controller{&service};

    DownloadsWindow() {
        controller.resize(900, 700);
        controller.show();
        QApplication::processEvents();
    }
};

// Showing the Downloads view of `count` files, until the event loop is idle.
void BM_DownloadsShowRows(benchmark::State& state) {
    const std::vector<ChannelDownloadRow> rows = manyFiles(int(state.range(0)));
    DownloadsWindow shown;
    for (auto _ : state) {
        shown.controller.showRows(rows, std::nullopt, u"Files"_s);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_DownloadsShowRows)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// One change of the download service (as a running transfer reports about ten a second) with
// 50,000 files listed.
void BM_DownloadsServiceChange50000(benchmark::State& state) {
    const std::vector<ChannelDownloadRow> rows = manyFiles(50000);
    DownloadsWindow shown;
    shown.controller.showRows(rows, std::nullopt, u"Files"_s);
    QApplication::processEvents();
    for (auto _ : state) {
        NotificationCenter::defaultCenter().post(ReaderDownloadService::didChange, &shown.service);
    }
}
BENCHMARK(BM_DownloadsServiceChange50000)->Unit(benchmark::kMicrosecond)->Iterations(20);

} // namespace
