/*
 * Writes the FWInfo record that carries a device's address, MAC, model, firmware file and account.
 * It reads that record back in two forms: the account fields for use, and the whole record with
 * its passwords emptied for the log. Writing escapes &, < and > in each value so that the text
 * parses back as element content.
 */
#include "drivers/FwInfo.h"

#include "core/xml/XmlElement.h"

namespace {

void AppendElement(std::string& out, const char* name, const std::string& value)
{
    out += '<';
    out += name;
    out += '>';
    // Quotes stay as they are, because values only stand in element text. For example, "a<b"
    // becomes "a&lt;b".
    for (const char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
    out += "</";
    out += name;
    out += '>';
}

// Empties every element named Password in the tree under `element`.
void EmptyPasswords(XmlElement& element)
{
    // The element itself is kept and only emptied, so the log still shows that a Password was
    // there.
    if (element.GetName() == "Password") {
        element.RemoveAllAttributes();
        element.RemoveAllChildren();
        element.RemoveAllContents();
        element.RemoveAllCData();
        element.RemoveAllComments();
        return;
    }
    for (std::size_t i = 0; i < element.ChildCount(); ++i)
        EmptyPasswords(*element.Child(i));
}

}  // namespace

std::string make_fw_info(const std::string& address, const std::string& mac, const std::string& file,
                         const std::string& model, const std::string& user, const std::string& password)
{
    std::string out = "<FWInfo version=\"1.0\">";
    AppendElement(out, "Addr", address);
    AppendElement(out, "MacAddr", mac);
    AppendElement(out, "ModelName", model);
    AppendElement(out, "FwFile", file);
    AppendElement(out, "Username", user);
    AppendElement(out, "Password", password);
    out += "</FWInfo>";
    return out;
}

namespace nk {

std::string FwInfoForLog(const std::string& record)
{
    XmlElement root;
    if (root.Parse(record) != 0)
        return "";
    EmptyPasswords(root);
    return root.ToString();
}

FwInfoAccount ReadFwInfoAccount(const std::string& record)
{
    FwInfoAccount account;
    XmlElement root;
    // A record that does not parse gives an account whose three fields are all empty.
    if (root.Parse(record) == 0) {
        root.GetText("Addr", account.addr);
        root.GetText("Username", account.user);
        root.GetText("Password", account.password);
    }
    return account;
}

}  // namespace nk
