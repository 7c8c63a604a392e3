// The device search's parts that need no display: the queue of discovered
// records and the reading of a record's tags.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "operations/FoundDeviceQueue.h"

namespace {

using namespace nk;

std::string Record(const std::string& mac, const std::string& address, const std::string& protocol = "ZTP3")
{
    return "<DeviceInfo version=\"1.0\"><MacAddr>" + mac + "</MacAddr><Ipv4><Addr>" + address +
           "</Addr></Ipv4><Protocol>" + protocol + "</Protocol></DeviceInfo>";
}

TEST(FoundDeviceQueue, FirstRecordOfADeviceInASearchWaitsAndTakesThePlaceOfAnEarlierOne)
{
    FoundDeviceQueue queue;
    queue.Push(Record("00:1A:2B:00:00:01", "10.0.0.5"));
    queue.Push(Record("00:1A:2B:00:00:02", "10.0.0.6"));
    // The device's second answer to the same search: the first one waits.
    queue.Push(Record("00:1a:2b:00:00:01", "10.0.0.5", "ZTIPCam"));
    // The device's ONVIF record does not replace its own protocol's record.
    queue.Push(Record("00:1A:2B:00:00:02", "10.0.0.6", "ONVIF"));
    // ONVIF records without a MAC are told apart by address.
    queue.Push(Record("0", "10.0.0.8", "ONVIF"));
    queue.Push(Record("0", "10.0.0.9", "ONVIF"));
    queue.Push(Record("0", "10.0.0.8", "ONVIF"));
    EXPECT_EQ(queue.Size(), 5u);
    const std::vector<std::string> expected = {
        Record("00:1A:2B:00:00:01", "10.0.0.5"),
        Record("00:1A:2B:00:00:02", "10.0.0.6"),
        Record("00:1A:2B:00:00:02", "10.0.0.6", "ONVIF"),
        Record("0", "10.0.0.8", "ONVIF"),
        Record("0", "10.0.0.9", "ONVIF"),
    };
    EXPECT_EQ(queue.TakeAll(), expected);
    EXPECT_EQ(queue.Size(), 0u);

    // Late answers wait for the next search. There the device's first fresh
    // record takes the place of the stale one; its later ones do not.
    queue.Push(Record("00:1A:2B:00:00:01", "10.0.0.5"));
    queue.Push(Record("00:1A:2B:00:00:03", "10.0.0.10"));
    queue.NewSearch();
    queue.Push(Record("00:1a:2b:00:00:01", "10.0.0.7"));
    queue.Push(Record("00:1A:2B:00:00:01", "10.0.0.5", "ZTIPCam"));
    queue.Push(Record("00:1A:2B:00:00:04", "10.0.0.11"));
    queue.Push(Record("00:1A:2B:00:00:04", "10.0.0.12"));
    const std::vector<std::string> next = {
        Record("00:1a:2b:00:00:01", "10.0.0.7"),
        Record("00:1A:2B:00:00:03", "10.0.0.10"),
        Record("00:1A:2B:00:00:04", "10.0.0.11"),
    };
    EXPECT_EQ(queue.TakeAll(), next);
}

TEST(GetXmlTagValue, TextBetweenTheFirstMarkers)
{
    EXPECT_EQ(GetXmlTagValue("<a><Property>ZTP2</Property></a>", "Property"), "ZTP2");
    EXPECT_EQ(GetXmlTagValue("<Property>ZTP2", "Property"), "");
    EXPECT_EQ(GetXmlTagValue("<Property x=\"1\">ZTP2</Property>", "Property"), "");
    EXPECT_EQ(GetXmlTagValue("", "Property"), "");
}

}  // namespace
