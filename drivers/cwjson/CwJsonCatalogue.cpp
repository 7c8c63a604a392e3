/*
 * Holds the out-of-line steps that BuildCwJsonRequest and ParseCwJsonActionReply share: naming an
 * action, opening a request document with its head and body node, writing it out with optional
 * framing, and finding the body of a parsed reply. BeginRequest fills the head and adds the body
 * node before anything is written into it, and FinishRequest runs last on the same JsonDocument.
 * Generic records have no fixed layout, so they are written and read here by walking their member
 * lists instead of a Fields list.
 */
#include "drivers/cwjson/CwJsonCatalogue.h"

namespace nk {

// The suffix is the stringized enumerator stored in the table, so GetNetwork gives
// "CW_JSON_GetNetwork".
std::string CwJsonActionName(CwJsonAction action) { return std::string("CW_JSON_") + CwJsonInfo(action).name; }

namespace cwjson_detail {

JsonNode* BeginRequest(JsonDocument& doc, CwJsonAction action, const std::string& token, int32_t* messageId)
{
    BuildCwJsonHead(CwJsonActionName(action), token, doc, messageId, false);
    // Object and Empty both get an object member; Empty stays empty because its request record
    // lists no fields. None returns null, so the caller writes no body.
    switch (CwJsonInfo(action).body) {
    case CwJsonBody::None: return nullptr;
    case CwJsonBody::Array: return doc.AddMember(kJsonArrayMember, "body", std::string(), 0);
    case CwJsonBody::Object:
    case CwJsonBody::Empty: break;
    }
    return doc.AddMember(kJsonObjectMember, "body", std::string(), 0);
}

std::string FinishRequest(JsonDocument& doc, CwJsonAction action)
{
    const std::string& text = doc.Write();
    return CwJsonInfo(action).framed ? FrameCwpMessage(text) : text;
}

const JsonNode* ParseBody(JsonDocument& doc, std::string_view reply)
{
    // Each failure gives null: text that does not parse, no body member, or a body that is a
    // number or a string.
    if (!doc.Parse(reply))
        return nullptr;
    const JsonNode* body = doc.Find("body");
    if (body == nullptr || (body->kind != kJsonObjectMember && body->kind != kJsonArrayMember))
        return nullptr;
    // The node belongs to doc, so doc must outlive every use of it.
    return body;
}

void WriteGenericBody(JsonNode* target, const CwJsonGenericRecord& record)
{
    for (const CwJsonGenericMember& m : record.members) {
        switch (m.kind) {
        case CwJsonGenericMember::Kind::Number:
            target->AddMember(kJsonNumberMember, m.name, std::string(), m.number);
            break;
        case CwJsonGenericMember::Kind::Text:
            target->AddMember(kJsonStringMember, m.name, EscapeJsonString(m.text), 0);
            break;
        case CwJsonGenericMember::Kind::List: {
            // Writing recurses to any depth the record holds, while reading stops after one list
            // level.
            JsonNode* list = target->AddMember(kJsonArrayMember, m.name, std::string(), 0);
            for (const CwJsonGenericRecord& entry : m.entries)
                WriteGenericBody(list->AddMember(kJsonObjectElement, std::string(), std::string(), 0), entry);
            break;
        }
        }
    }
}

namespace {

// The number and string members of an object; `withLists` also takes arrays
// of objects, whose entries are read without lists, so reading never goes
// deeper than one level whatever the reply holds.
void ReadGenericMembers(const JsonNode* source, bool withLists, std::vector<CwJsonGenericMember>* out)
{
    for (const JsonNode* n = source->FirstChild(); n != nullptr; n = n->Next()) {
        CwJsonGenericMember m;
        m.name = n->key;
        if (n->kind == kJsonNumberMember) {
            m.kind = CwJsonGenericMember::Kind::Number;
            m.number = n->number;
        } else if (n->kind == kJsonStringMember) {
            m.kind = CwJsonGenericMember::Kind::Text;
            m.text = CutUtf8(n->value, kCwJsonTextCapacity);
        } else if (n->kind == kJsonArrayMember && withLists) {
            m.kind = CwJsonGenericMember::Kind::List;
            for (const JsonNode* e = n->FirstChild(); e != nullptr && m.entries.size() < kCwJsonGenericListCapacity;
                 e = e->Next()) {
                if (e->kind != kJsonObjectElement)
                    continue;
                m.entries.emplace_back();
                ReadGenericMembers(e, false, &m.entries.back().members);
            }
        } else {
            continue;
        }
        out->push_back(std::move(m));
    }
}

}  // namespace

void ReadGenericBody(const JsonNode* body, CwJsonGenericRecord* record)
{
    // Cleared first, so the reply's members replace the old ones, whereas typed readers keep the
    // members a reply lacks.
    record->members.clear();
    ReadGenericMembers(body, true, &record->members);
}

}  // namespace cwjson_detail

}  // namespace nk
