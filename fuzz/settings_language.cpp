// Fuzz entry point of the settings file and language file readers. The first
// input byte picks the file the rest becomes, in a settings folder of its own
// (XDG_CONFIG_HOME points at a private temporary folder, emptied before every
// input and removed at exit): even, "netkestra.cfg" read by the settings
// object; odd, "fuzz-lang.xml" listed and loaded by the language manager.
//
// Settings: the time-outs read as a value of the allowed range or as not set,
// and give time-outs the program can use; the stored column order gives the
// grid a permutation of its columns (check box first, per-row columns at
// their own place); every text is the English one (no language file is
// there). Bytes that are not a settings document are moved aside whole and
// defaults take their place; a settings document stays as it was on disk.
// Saving what was read and reading it back gives the same settings, and
// what was saved is saved again as itself (a document whose saved form
// would change at every start, or would be larger than a start reads, is
// moved aside).
//
// Language: a file that loads is listed under a display name of its own; a
// file that does not load leaves English. After a load every text a table
// needs (English has one) is set, unless the document gives that very
// element; a text differs from English only where the document has the
// element.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/string.h>

#include "GUI/ColumnOrderRules.h"
#include "operations/CommandRules.h"
#include "GUI/components/AppConfig.h"
#include "GUI/components/BuiltInTexts.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/LanguageManager.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UiTextTables.h"
#include "core/DebugLog.h"
#include "core/xml/XmlElement.h"

namespace {

namespace fs = std::filesystem;

const char kLanguageFile[] = "fuzz-lang.xml";

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        Fail("the input could not be written", path.string());
}

// One text slot of the program: where it is, and the key path of the
// language document it comes from ("" for slots built from several keys).
struct Slot {
    wxString* text;
    std::string key;
};

std::vector<Slot> AllSlots()
{
    std::vector<Slot> slots;
    for (const nk::UiTextTable& table : nk::AllUiTextTables())
        for (int i = 0; i < table.size; ++i)
            slots.push_back({&table.texts[i], table.keys ? table.keys[i] : ""});
    for (const auto& column : GridColumnTable)
        slots.push_back({&column->title, Utf8(column->languagePath)});
    return slots;
}

std::vector<wxString> AllTexts()
{
    std::vector<wxString> texts;
    for (const Slot& slot : AllSlots())
        texts.push_back(*slot.text);
    return texts;
}

// The private settings folder, made once; every input starts it empty.
class Folder {
public:
    Folder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/nkfuzz-settings-XXXXXX";
        if (!mkdtemp(pattern.data()))
            Fail("no private temporary folder", pattern);
        base_ = pattern;
        setenv("XDG_CONFIG_HOME", base_.c_str(), 1);
        std::atexit([] { std::filesystem::remove_all(Instance().base_); });
        path_ = Utf8(NetkestraConfigPath().GetFolder());
        if (path_.empty() || path_.string().compare(0, base_.size(), base_) != 0)
            Fail("the settings folder is not the private one", path_.string());
    }
    // Never destroyed: the exit handler that removes the folder runs after
    // the destructors of function statics made later.
    static Folder& Instance()
    {
        static Folder* folder = new Folder;
        return *folder;
    }
    const fs::path& Path() const { return path_; }
    void Empty() const
    {
        for (const auto& entry : fs::directory_iterator(path_))
            fs::remove_all(entry.path());
    }

private:
    std::string base_;
    fs::path path_;
};

const std::vector<wxString>& English()
{
    static const std::vector<wxString> english = [] {
        LanguageManager manager;
        manager.ApplyEnglish();
        return AllTexts();
    }();
    return english;
}

// What a settings object reads, as the program uses it.
struct Settings {
    int discover = 0;
    int command = 0;
    bool ipv6 = false;
    int ipv6Interface = 0;
    std::vector<int> order;
    bool operator==(const Settings& o) const
    {
        return discover == o.discover && command == o.command && ipv6 == o.ipv6 && ipv6Interface == o.ipv6Interface &&
               order == o.order;
    }
};

// Reads and checks the settings of a fresh settings object, whose language
// texts must be English; the settings file it saves afterwards in `saved`.
Settings ReadSettings(const std::string& input, std::string* saved)
{
    AppConfig config;
    Settings s;
    s.discover = config.GetDiscoverTimeout();
    s.command = config.GetCommandTimeout();
    s.ipv6 = config.GetIPv6Enable();
    s.ipv6Interface = config.GetIPv6Interface();
    config.GetColumnOrder(s.order);

    if (s.discover != -1 && (s.discover < nk::kDiscoverTimeoutMin || s.discover > nk::kDiscoverTimeoutMax))
        Fail("a discovery time-out out of range", std::to_string(s.discover) + "\n" + input);
    if (s.command != -1 && (s.command < nk::kCommandTimeoutMin || s.command > nk::kCommandTimeoutMax))
        Fail("a command time-out out of range", std::to_string(s.command) + "\n" + input);
    const int discoverMs = nk::DiscoveryTimeoutMs(s.discover);
    const int commandMs = nk::CommandTimeoutMs(s.command);
    if (discoverMs < 1000 * nk::kDiscoverTimeoutMin || discoverMs > 1000 * nk::kDiscoverTimeoutMax ||
        commandMs < 1000 * nk::kCommandTimeoutMin || commandMs > 1000 * nk::kCommandTimeoutMax)
        Fail("time-outs the program cannot use", std::to_string(discoverMs) + " " + std::to_string(commandMs));

    // The grid's order: every column once, the check box first, every
    // per-row column at its own place.
    const std::vector<int> grid = nk::GridColumnOrder(s.order);
    std::vector<bool> seen(GridColumnTable.size(), false);
    bool valid = grid.size() == GridColumnTable.size() && !grid.empty() && grid[0] == 0;
    for (std::size_t place = 0; valid && place < grid.size(); ++place) {
        const std::size_t column = static_cast<std::size_t>(std::abs(static_cast<long>(grid[place])));
        valid = column < seen.size() && !seen[column] &&
                (GridColumnTable[column]->kind != kColumnKindInternal || column == place);
        if (valid)
            seen[column] = true;
    }
    if (!valid) {
        std::string values;
        for (int v : grid)
            values += std::to_string(v) + " ";
        Fail("a grid column order that is no permutation of the columns", values + "\n" + input);
    }

    if (AllTexts() != English())
        Fail("settings without a language file gave texts that are not English", input);
    const fs::path& folder = Folder::Instance().Path();
    if (!input.empty() && !fs::exists(folder / (std::string(ConfigFileName) + ".bad")) &&
        ReadFile(folder / ConfigFileName) != input)
        Fail("a settings document changed on disk by reading it", input);

    if (saved) {
        if (config.Save() != 1)
            Fail("the settings read could not be saved", input);
        *saved = ReadFile(Folder::Instance().Path() / ConfigFileName);
    }
    return s;
}

void CheckSettings(const std::string& input)
{
    const fs::path& folder = Folder::Instance().Path();
    const fs::path file = folder / ConfigFileName;
    const fs::path aside = folder / (std::string(ConfigFileName) + ".bad");
    WriteFile(file, input);

    std::string saved;
    const Settings first = ReadSettings(input, &saved);
    if (fs::exists(aside)) {
        if (ReadFile(aside) != input)
            Fail("bytes moved aside are not the file's", input);
        fs::remove(aside);
    } else if (!input.empty() && saved.empty()) {
        Fail("nothing saved", input);
    }

    // What was saved reads back as the same settings and saves as itself.
    std::string again;
    const Settings second = ReadSettings(saved, &again);
    if (fs::exists(aside))
        Fail("the saved settings are not read back as a settings document", saved);
    if (!(second == first))
        Fail("the saved settings read back differently", input + "\n" + saved);
    // A file of the program's own making is read and saved as itself, so a
    // file stays the same however often the program starts.
    if (again != saved)
        Fail("the saved settings save differently", saved + "\n" + again);
}

void CheckLanguage(const std::string& input)
{
    const std::vector<wxString>& english = English();
    WriteFile(Folder::Instance().Path() / kLanguageFile, input);

    LanguageManager manager;
    manager.ApplyEnglish();
    const int loaded = manager.LoadByFileName(kLanguageFile);
    const std::vector<LanguageEntry>& listed = manager.Languages();
    if (listed.size() > 1 || (!listed.empty() && (listed[0].name.empty() || loaded != 1)))
        Fail("a listed language that does not load, or without its name", input);
    if (loaded != 1) {
        if (AllTexts() != english)
            Fail("a language file that did not load changed the texts", input);
        return;
    }

    XmlElement document;
    if (LanguageManager::ParseLanguageText(document, input.data(), input.size()) != 0)
        Fail("a language file that loaded does not parse", input);
    const std::vector<Slot> slots = AllSlots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const Slot& slot = slots[i];
        if (slot.key.empty())
            continue;
        std::string given;
        const bool inDocument = document.GetText(slot.key, given) == 0;
        if (!inDocument && *slot.text != english[i])
            Fail(("a text the document does not give is not English: " + slot.key).c_str(), input);
        if (slot.text->empty() && !english[i].empty() && !inDocument)
            Fail(("a text left empty: " + slot.key).c_str(), input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        DebugToolPresent = false;  // never reach a debug viewer that happens to run
        FactoryMode = false;
        Folder::Instance();
        English();
        return true;
    }();
    (void)ready;
    if (size < 1)
        return 0;
    Folder::Instance().Empty();
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        CheckSettings(input);
    else
        CheckLanguage(input);
    return 0;
}
