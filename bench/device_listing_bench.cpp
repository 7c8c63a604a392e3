// The main window's listing and its dispatcher registry:
//   listing  list N discovered records into an emptied table (N = 100 and
//            1,000); the cost per record should not grow with the table, as
//            the duplicate test is an index, not a scan of the rows
//   replies  list 1,000 records made by the ONVIF parser from WS-Discovery
//            replies whose names are 60,000 bytes long, against the same
//            with short names; the parser cuts every text it takes from a
//            reply, so a hostile name costs what an ordinary one does
//   clear    DispatcherRegistry::Clear with 50 device dispatchers against
//            an empty registry's Clear; nothing pauses per dispatcher
// Prints the per-record ratio (1,000 / 100), the long-name ratio and the
// Clear ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

#include "discovery/ONVIFDiscoverProtocol.h"
#include "operations/DispatcherRegistry.h"
#include "GUI/MainFrame.h"
#include "GUI/components/WxUiPoster.h"
#include "bench/gui_bench.h"
#include "bench/ratio_reporter.h"

using nk::WxUiPoster;

namespace {

MainFrame*& Frame()
{
    static MainFrame* frame = nullptr;
    return frame;
}

std::string Record(int n)
{
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:1A:2B:%02X:%02X:%02X", (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff);
    const std::string address = "10." + std::to_string((n >> 16) & 0xff) + "." + std::to_string((n >> 8) & 0xff) + "." +
                                std::to_string(n & 0xff);
    return "<DeviceInfo version=\"1.0\"><DeviceName encoding=\"utf-8\">Camera " + std::to_string(n) +
           "</DeviceName><MacAddr>" + mac + "</MacAddr><Ipv4><Addr>" + address +
           "</Addr><Mask>255.255.0.0</Mask><Gateway>10.0.0.1</Gateway><DNS1>10.0.0.1</DNS1><DNS2>N/A</DNS2></"
           "Ipv4><Ipv6><Addr>N/A</Addr><Gateway>N/A</Gateway><DNS>N/A</DNS></Ipv6><IpType>Static "
           "IP</IpType><ModelName>IPC-2130</ModelName><FwVer>V1.0</FwVer><Category>IPCAM</Category><Protocol>Tarsk</"
           "Protocol><Property>ZTP3</Property><HttpPort>80</HttpPort><MCU>N/A</MCU></DeviceInfo>";
}

// Each iteration empties the table with a Refresh (untimed), then lists
// every record and refreshes the grid; with `painted`, the window also takes
// the events the listing posted and paints.
void ListEach(benchmark::State& state, const std::vector<std::string>& records, bool painted)
{
    MainFrame& frame = *Frame();
    for (auto _ : state) {
        state.PauseTiming();
        wxCommandEvent refresh(wxEVT_MENU, nk::kIdFindDevice);
        frame.OnFindDevice(refresh);
        wxTheApp->ProcessPendingEvents();
        state.ResumeTiming();
        for (const std::string& record : records)
            frame.Search().list_device(record);
        frame.Grid()->RefreshGrid();
        if (painted) {
            wxTheApp->ProcessPendingEvents();
            frame.Update();
        }
    }
}

void Listing(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<std::string> records;
    for (int n = 0; n < count; ++n)
        records.push_back(Record(n));
    ListEach(state, records, false);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(Listing)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

constexpr int kReplyRows = 1000;

// The records the ONVIF parser makes of kReplyRows WS-Discovery replies, each
// from an address and with a MAC of its own, naming the device in `nameBytes`
// bytes.
std::vector<std::string> RecordsFromReplies(std::size_t nameBytes)
{
    std::string mac;
    nk::ResultChannel results(nullptr, 0);
    nk::ONVIFParserThread parser(&results, [&mac](std::map<std::string, std::string>& table) {
        table["10.0.0.1"] = mac;
        return 0;
    });
    std::vector<std::string> records;
    for (int n = 0; n < kReplyRows; ++n) {
        char text[32];
        std::snprintf(text, sizeof text, "00:1A:2B:00:%02X:%02X", (n >> 8) & 0xff, n & 0xff);
        mac = text;
        std::string name = "Camera" + std::to_string(n);
        name.resize(std::max(name.size(), nameBytes), 'n');
        const std::string reply =
            "<d:ProbeMatch><d:Types>dn:NetworkVideoTransmitter</d:Types><d:Scopes>onvif://www.onvif.org/hardware/"
            "IPC-2130 onvif://www.onvif.org/name/" +
            name + "</d:Scopes><d:XAddrs>http://10.0.0.1/onvif/device_service</d:XAddrs></d:ProbeMatch>";
        parser.ParseReply(0, "10.0.0.1", reply.data(), static_cast<int>(reply.size()));
        records.push_back(results.Queue().Pop().text);
    }
    return records;
}

void ListingReplies(benchmark::State& state)
{
    const std::vector<std::string> records = RecordsFromReplies(static_cast<std::size_t>(state.range(0)));
    ListEach(state, records, true);
    state.SetItemsProcessed(state.iterations() * kReplyRows);
}
BENCHMARK(ListingReplies)->Arg(0)->Arg(60000)->Unit(benchmark::kMillisecond);

void RegistryClear(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    nk::DispatcherRegistry registry;
    for (auto _ : state) {
        state.PauseTiming();
        for (int n = 0; n < count; ++n)
            registry.GetOrCreate("device " + std::to_string(n), false);
        state.ResumeTiming();
        registry.Clear();
    }
}
BENCHMARK(RegistryClear)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!nkbench::StartGuiBench(argc, argv, "device_listing_bench"))
        return 1;
    nk::MainFrameServices services;
    services.poster = std::make_shared<WxUiPoster>();
    // No controller: Refresh only empties the table.
    Frame() = new MainFrame("listing bench", services);
    Frame()->Show();

    nkbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double small = reporter.Time("Listing/100") / 100;
    const double large = reporter.Time("Listing/1000") / 1000;
    if (small <= 0 || large <= 0)
        std::printf("listing ratio: not measured\n");
    else
        std::printf("listing ratio (per record, 1,000 records / 100 records): %.2f\n", large / small);
    const double shortNames = reporter.Time("ListingReplies/0");
    const double longNames = reporter.Time("ListingReplies/60000");
    if (shortNames <= 0 || longNames <= 0)
        std::printf("long-name listing ratio: not measured\n");
    else
        std::printf("long-name listing ratio (1,000 replies, 60,000-byte names / short names): %.2f\n",
                    longNames / shortNames);
    const double empty = reporter.Time("RegistryClear/0");
    const double full = reporter.Time("RegistryClear/50");
    if (empty <= 0 || full <= 0)
        std::printf("registry clear ratio: not measured\n");
    else
        std::printf("registry clear ratio (50 device dispatchers / empty): %.2f\n", full / empty);

    Frame()->Destroy();
    wxTheApp->ProcessPendingEvents();
    benchmark::Shutdown();
    nkbench::StopGuiBench();
    return 0;
}
