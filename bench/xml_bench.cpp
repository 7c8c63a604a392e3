// Parse + one-line write of the blank device record and of a 1 MB
// device-reply-like document, each against libxml2 (read from memory, dump to
// memory) on the same bytes in the same run. Prints our time / libxml2's.
// Also parses and writes an adversarial document, 1 MiB of double quotes in
// an apostrophe-quoted attribute value (each one stored as "&quot;"): its
// time against libxml2's on the same bytes, and the time of 2 MiB of quotes
// over that of 1 MiB, where a cost that grows faster than the input shows as
// a ratio well above 2. Its time over that of 1 MiB of plain text is printed
// for information: a quote is written as six bytes, one at a time, while
// plain text is copied whole.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/xml/XmlElement.h"
#include "tests/support/device_record.h"

namespace {

// A discovery-reply-like document of about 1 MB: a SOAP envelope holding
// many matches with namespaced names, attributes, addresses and escaped texts.
std::string DeviceReply()
{
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
        "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">\r\n"
        "<SOAP-ENV:Header><d:AppSequence InstanceId=\"1\" MessageNumber=\"7\"/></SOAP-ENV:Header>\r\n"
        "<SOAP-ENV:Body><d:ProbeMatches>\r\n";
    for (int i = 0; text.size() < 1024 * 1024; ++i) {
        const std::string n = std::to_string(i);
        text += "\t<d:ProbeMatch index=\"" + n +
                "\">\r\n"
                "\t\t<d:EndpointReference><d:Address>urn:uuid:4d454930-0000-1000-8000-" +
                n +
                "</d:Address></d:EndpointReference>\r\n"
                "\t\t<d:Types>tds:Device dn:NetworkVideoTransmitter</d:Types>\r\n"
                "\t\t<d:Scopes>onvif://www.onvif.org/name/Camera&#32;" +
                n +
                " onvif://www.onvif.org/hardware/IPC&amp;NVR</d:Scopes>\r\n"
                "\t\t<d:XAddrs>http://10.0." +
                std::to_string(i % 250) + "." + std::to_string(i % 200 + 2) +
                "/onvif/device_service</d:XAddrs>\r\n"
                "\t\t<d:MetadataVersion>10</d:MetadataVersion>\r\n"
                "\t</d:ProbeMatch>\r\n";
    }
    text += "</d:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
    return text;
}

constexpr size_t kMiB = 1024 * 1024;

// 1 MiB of words and blanks as the text of one element.
std::string PlainText()
{
    std::string text = "<a>";
    while (text.size() < kMiB + 3)
        text += "plain text ";
    text.resize(kMiB + 3);
    text += "x</a>";
    return text;
}

// Double quotes in an apostrophe-quoted attribute value.
std::string QuotesInApostropheValue(size_t count) { return "<a v='" + std::string(count, '"') + "'/>"; }

const std::string& Input(int which)
{
    static const std::string record = nktest::BlankDeviceRecord();
    static const std::string reply = DeviceReply();
    static const std::string plain = PlainText();
    static const std::string quotes = QuotesInApostropheValue(kMiB);
    static const std::string twiceTheQuotes = QuotesInApostropheValue(2 * kMiB);
    switch (which) {
    case 0: return record;
    case 1: return reply;
    case 2: return plain;
    case 3: return quotes;
    default: return twiceTheQuotes;
    }
}

void Ours(benchmark::State& state)
{
    const std::string& text = Input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        XmlElement e;
        if (e.Parse(text) != 0) {
            state.SkipWithError("parse failed");
            break;
        }
        std::string line = e.ToString();
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Libxml2(benchmark::State& state)
{
    const std::string& text = Input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "reply.xml", nullptr,
                                      XML_PARSE_NONET);
        if (!doc) {
            state.SkipWithError("libxml2 parse failed");
            break;
        }
        xmlChar* out = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &out, &size);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(Ours)->Arg(0)->Arg(1);
BENCHMARK(Ours)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(Libxml2)->Arg(0)->Arg(1);
BENCHMARK(Libxml2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    nkbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct {
        const char* label;
        const char* arg;
    } cases[] = {{"blank device record", "0"}, {"1 MB device reply", "1"}};
    for (const auto& c : cases) {
        const double ours = reporter.Time(std::string("Ours/") + c.arg);
        const double base = reporter.Time(std::string("Libxml2/") + c.arg);
        if (ours <= 0 || base <= 0) {
            std::printf("xml ratio %s: not measured\n", c.label);
            continue;
        }
        std::printf("xml ratio %s (parse + write, ours / libxml2): %.2f\n", c.label, ours / base);
    }
    const double plain = reporter.Time("Ours/2");
    const double quotes = reporter.Time("Ours/3");
    const double twiceTheQuotes = reporter.Time("Ours/4");
    const double quotesBase = reporter.Time("Libxml2/3");
    if (quotes <= 0 || twiceTheQuotes <= 0 || quotesBase <= 0) {
        std::printf("xml ratio 1 MiB of quotes in an apostrophe value: not measured\n");
    } else {
        std::printf("xml ratio 1 MiB of quotes in an apostrophe value (parse + write, ours / libxml2): %.2f\n",
                    quotes / quotesBase);
        std::printf("xml ratio 2 MiB of quotes / 1 MiB of quotes (parse + write): %.2f (goal <= 2.5)\n",
                    twiceTheQuotes / quotes);
    }
    if (plain > 0 && quotes > 0)
        std::printf("xml ratio 1 MiB of quotes / 1 MiB of plain text (parse + write, for information): %.2f\n",
                    quotes / plain);
    benchmark::Shutdown();
    xmlCleanupParser();
    return 0;
}
