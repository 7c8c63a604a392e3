// The JSON import: objects as elements, scalar members as attributes.
#include <gtest/gtest.h>

#include <string>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

using nk::kXmlMaxDepth;

namespace {

std::string Value(const XmlElement* e, const char* name)
{
    const XmlAttribute* a = e ? e->FindAttribute(name) : nullptr;
    return a ? a->GetValue() : "<none>";
}

TEST(XmlJson, NestedObjectBecomesChildWithAttributes)
{
    XmlElement root;
    // The import adds a child named json under the given element and builds the object inside it;
    // a finished import returns 1.
    EXPECT_EQ(XmlImportJson(&root, "{\"cam\":{\"ip\":\"10.0.0.2\",\"port\":\"80\"}}"), 1);
    ASSERT_EQ(root.ChildCount(), 1u);
    const XmlElement* json = root.Child(0);
    EXPECT_EQ(json->GetName(), "json");
    ASSERT_EQ(json->ChildCount(), 1u);
    const XmlElement* cam = json->Child(0);
    EXPECT_EQ(cam->GetName(), "cam");
    EXPECT_EQ(cam->AttributeCount(), 2u);
    EXPECT_EQ(Value(cam, "ip"), "10.0.0.2");
    EXPECT_EQ(Value(cam, "port"), "80");
}

TEST(XmlJson, ArrayObjectsAreNamedByTheKey)
{
    XmlElement root;
    // Each object in an array becomes its own child named after the array's key, in the order
    // given.
    XmlImportJson(&root, "{ \"devices\" : [ {\"ip\":\"10.0.0.2\"},\n {\"ip\":\"10.0.0.3\"} ] }");
    const XmlElement* json = root.Child(0);
    ASSERT_NE(json, nullptr);
    ASSERT_EQ(json->ChildCount(), 2u);
    EXPECT_EQ(json->Child(0)->GetName(), "devices");
    EXPECT_EQ(json->Child(1)->GetName(), "devices");
    EXPECT_EQ(json->Child(0)->UserValue(), 1u);
    EXPECT_EQ(json->Child(1)->UserValue(), 0u);
    EXPECT_EQ(Value(json->Child(0), "ip"), "10.0.0.2");
    EXPECT_EQ(Value(json->Child(1), "ip"), "10.0.0.3");
}

TEST(XmlJson, ScalarsTakenAndLeftOut)
{
    XmlElement root;
    // Covers a quoted value with a blank, a number with blanks around it, a bare true, a value
    // with markup characters, and a number that ends the object.
    XmlImportJson(&root, "{\"name\":\"Front door\",\"port\": 8080 ,\"on\":true,\"esc\":\"a&b<c\",\"last\":5}");
    const XmlElement* json = root.Child(0);
    ASSERT_NE(json, nullptr);
    // Blanks are left out of every value, also of quoted ones.
    EXPECT_EQ(Value(json, "name"), "Frontdoor");
    EXPECT_EQ(Value(json, "port"), "8080");
    EXPECT_EQ(Value(json, "on"), "true");
    // Stored encoded, read back as given.
    EXPECT_EQ(Value(json, "esc"), "a&b<c");
    // RawValue shows the stored form, with & and < turned into entities.
    EXPECT_EQ(json->FindAttribute("esc")->RawValue(), "a&amp;b&lt;c");
    // An unquoted value that ends its object is not taken over.
    EXPECT_EQ(json->FindAttribute("last"), nullptr);
}

TEST(XmlJson, NestingPastTheCapStops)
{
    XmlElement root;
    std::string deep;
    // Opens kXmlMaxDepth + 10 objects and closes none of them.
    for (size_t i = 0; i < kXmlMaxDepth + 10; ++i)
        deep += "{\"k\":";
    // Past the cap the import returns 0 but keeps what it built: following first children from
    // root takes exactly kXmlMaxDepth steps.
    EXPECT_EQ(XmlImportJson(&root, deep), 0);
    size_t depth = 0;
    for (const XmlElement* e = &root; e->ChildCount() > 0; e = e->Child(0))
        ++depth;
    EXPECT_EQ(depth, kXmlMaxDepth);

    XmlElement shallow;
    deep = std::string(kXmlMaxDepth, '{') + std::string(kXmlMaxDepth, '}');
    // Exactly kXmlMaxDepth nested objects are still accepted.
    EXPECT_EQ(XmlImportJson(&shallow, deep), 1);
}

TEST(XmlJson, NoElementOrUnfinishedTextIsHarmless)
{
    // A null element gives 0.
    EXPECT_EQ(XmlImportJson(nullptr, "{}"), 0);
    XmlElement root;
    EXPECT_EQ(XmlImportJson(&root, "{\"a\":\"unterminated"), 1);
    EXPECT_EQ(XmlImportJson(&root, "]]}}"), 1);
    // Unfinished text and stray closers each return 1, but root ends with a single child, so at
    // most one of the two calls added a json element.
    EXPECT_EQ(root.ChildCount(), 1u);
}

}  // namespace
