/*
 * Broadcasts two ValueIP probes from a worker thread and turns XML replies into DeviceInfo
 * records. SendSearch only counts a request. The worker drains the count, and for each request
 * sends two rounds of the first probe, a long pause, the second probe and a short pause. Probes go
 * out through the protocol's lambda from a separate sender socket, and replies arrive on the
 * endpoint's port. The parser skips an 8-byte head, takes the text up to the first zero byte, and
 * reads the values in element or attribute form, depending on the reply.
 */
#include "discovery/ValueIPDiscoverProtocol.h"

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "core/xml/XmlText.h"
#include "discovery/DiscoverText.h"
#include "discovery/ProtocolNames.h"

#include <cstring>
#include <iterator>

using namespace nk;

namespace {

// 4 head bytes followed by the 4-byte little-endian text length; replies are skipped by the same
// amount.
constexpr std::size_t kHeadSize = 8;
constexpr char kProbeText[] = "<MESSAGE VERSION=\"1\">\n\t<HEADER TYPE=\"4117\" />\n</MESSAGE>\n";
constexpr char kTrailer[] = "\x01\xC7\x27\x00\x00\x00";

// Head (4 bytes), the text's length (little-endian), the text, zeros, and
// the 6-byte trailer at the end.
std::string Probe(const char* head, std::size_t size)
{
    // The length excludes the terminating zero. A length of 300 would be written as 2C 01 00 00.
    const std::size_t length = sizeof kProbeText - 1;
    std::string p(size, '\0');
    p.replace(0, 4, head, 4);
    for (std::size_t i = 0; i < 4; ++i)
        p[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    // Replaces exactly `length` bytes with the whole text, so the probe keeps its size.
    p.replace(kHeadSize, length, kProbeText);
    // The count is given explicitly because the trailer contains zero bytes, at which a plain
    // C-string copy would stop.
    p.replace(size - 6, 6, kTrailer, 6);
    return p;
}

// Where one record field is read from, in either of the two reply forms.
struct Source {
    const char* field;
    const char* element;    // element form: its text
    const char* path;       // attribute form: element ...
    const char* attribute;  // ... and attribute
};

// In the order the record is written.
const Source kSources[] = {
    {"MacAddr", "MacAddress", "ETH", "MAC"},  {"Ipv4/Addr", "LocalIp", "ETH", "IP"},
    {"HttpPort", "HttpPort", "HTTP", "PORT"}, {"ModelName", "DeviceName", "DeviceName", "Name"},
    {"Ipv4/DNS1", "Dns1", "ETH", "DNS1"},     {"Ipv4/DNS2", "Dns2", "ETH", "DNS2"},
    {"Ipv4/Mask", "NetMask", "ETH", "Mask"},  {"Ipv4/Gateway", "GateWay", "ETH", "GW"},
};

}  // namespace

// ---------------------------------------------------------------------------

ValueIPDiscoverSocket::ValueIPDiscoverSocket(Sender send, std::chrono::milliseconds longPause,
                                             std::chrono::milliseconds shortPause)
    : send_(std::move(send)), longPause_(longPause), shortPause_(shortPause), thread_([this] { Run(); })
{
}

// Stops and joins the worker. On a second call the thread is no longer joinable, so the join is
// skipped.
ValueIPDiscoverSocket::~ValueIPDiscoverSocket() { Stop(); }

// Built once on first use. Each call returns the same object, and Run relies on that when it
// compares addresses to choose the pause.
const std::string& ValueIPDiscoverSocket::FirstProbe()
{
    static const std::string probe = Probe("\x00\x00\x01\xCA", 1296);
    return probe;
}

const std::string& ValueIPDiscoverSocket::SecondProbe()
{
    static const std::string probe = Probe("\xE8\x02\x00\x00", 2064);
    return probe;
}

// Each call queues one full run of probes; for example, three calls during a run give three more
// runs. After Stop, 0 is still returned but nothing is sent.
int ValueIPDiscoverSocket::SendSearch(const std::string& /*macFilter*/)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (stop_)
            return 0;
        ++queued_;
    }
    wake_.notify_all();
    return 0;
}

// Clearing queued_ drops searches that have not started. The join waits until the worker has
// finished its last send.
void ValueIPDiscoverSocket::Stop()
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        stop_ = true;
        queued_ = 0;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// Returns false when stop_ turned true during the wait. A SendSearch notification does not end the
// pause, because the predicate looks only at stop_.
bool ValueIPDiscoverSocket::Pause(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds length)
{
    return !wake_.wait_for(lock, length, [this] { return stop_; });
}

// One queued search sends First, long pause, Second, short pause, First, long pause, Second, short
// pause: four sends in all.
void ValueIPDiscoverSocket::Run()
{
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || queued_ > 0; });
        if (stop_)
            return;
        --queued_;
        for (int round = 0; round < 2; ++round) {
            // Sent without the lock, so a search meanwhile queues at once;
            // the stop is checked right before each send.
            for (const std::string* probe : {&FirstProbe(), &SecondProbe()}) {
                if (stop_)
                    return;
                lock.unlock();
                send_("255.255.255.255", kValueIPDevicePort, *probe);
                lock.lock();
                if (!Pause(lock, probe == &FirstProbe() ? longPause_ : shortPause_))
                    return;
            }
        }
    }
}

// ---------------------------------------------------------------------------

ValueIPParserThread::ValueIPParserThread(ResultChannel* results) : results_(results) {}

// A reply must be longer than the head to carry any text.
void ValueIPParserThread::ParseReply(int /*error*/, const std::string& /*sender*/, const char* data, int length)
{
    if (!data || length <= static_cast<int>(kHeadSize))
        return;
    const char* begin = data + kHeadSize;
    const std::size_t size = static_cast<std::size_t>(length) - kHeadSize;
    // The text ends at the first zero byte, or at the end of the datagram when there is none.
    const void* zero = std::memchr(begin, '\0', size);
    const std::string text(begin, zero ? static_cast<const char*>(zero) - begin : size);
    if (text.find("MESSAGE VERSION") == std::string::npos)
        return;
    // The element form is chosen when "MacAddress" appears anywhere in the text; otherwise values
    // are read as attributes.
    const bool elements = text.find("MacAddress") != std::string::npos;

    XmlElement reply;
    const bool parsed = reply.Parse(text) == 0;  // not well-formed: every value empty
    std::string values[std::size(kSources)];
    for (std::size_t i = 0; parsed && i < std::size(kSources); ++i) {
        if (elements)
            reply.GetText(kSources[i].element, values[i]);
        else
            reply.GetAttribute(kSources[i].path, kSources[i].attribute, values[i]);
        values[i] = DiscoveredText(values[i]);
    }
    // Blanks alone are no MAC either: the record reads its texts back trimmed.
    if (XmlTrimSpace(values[0]).empty())
        return;  // no identity: it would collide with every other such reply

    XmlElement record;
    record.Parse(MakeDeviceInfoTemplate("1.0"));
    // Only the first four values go to fixed fields; values[3], read from DeviceName, fills
    // ModelName. The rest follow kSources from index 4.
    record.SetText("MacAddr", NormalizeMac(values[0]));
    record.SetText("Ipv4/Addr", values[1]);
    record.SetText("HttpPort", values[2]);
    record.SetText("DeviceName", nk::kLoginRequiredText);
    record.SetText("IpType", nk::kLoginRequiredText);
    record.SetText("ModelName", values[3]);
    record.SetText("FwVer", nk::kLoginRequiredText);
    for (std::size_t i = 4; i < std::size(kSources); ++i)
        record.SetText(kSources[i].field, values[i]);
    record.SetText("Protocol", PROTOCOL_VALUEIP());
    record.SetText("Category", "IPCAM");
    record.SetText("Property", PROTOCOL_VALUEIP());
    results_->PushAndPost(WM_BROADCAST_DEVICE_FOUND, -1, record.ToString());
}

// ---------------------------------------------------------------------------

ValueIPDiscoverProtocol::ValueIPDiscoverProtocol(ResultChannel* results, const AdapterAddress& adapter)
    : parser_(results), requests_([this](const std::string& address, std::uint16_t port, const std::string& bytes) {
          // From a sender bound to the adapter's address, not the listening
          // port: the replies come to 20000 whatever the probe's port.
          endpoint_.Socket()->Send(address, port, bytes, true);
      }),
      endpoint_(kValueIPLocalPort, adapter.ipv4, adapter.ifName,
                [this](int error, const std::string& sender, const char* data, int length) {
                    // Hands each datagram, as the endpoint's callback, to the parser.
                    parser_.ParseReply(error, sender, data, length);
                })
{
}

// The worker's sender uses endpoint_, which is destroyed first as the last member. Stopping the
// worker in the destructor body makes sure it has finished before any member goes.
ValueIPDiscoverProtocol::~ValueIPDiscoverProtocol() { requests_.Stop(); }

// Returns -1 without queuing when the endpoint is not open.
int ValueIPDiscoverProtocol::Search(const std::string& macFilter)
{
    return endpoint_.IsOpen() ? requests_.SendSearch(macFilter) : -1;
}
