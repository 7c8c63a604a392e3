/*
 * Checks that source folders include only from their own or lower layers. LayerOfPath maps a path
 * prefix to a rank from core (0) up to GUI (6), with GUI/components ranked 5, below the rest of
 * GUI. ScanLayering walks each top folder and reads the include directives line by line. It
 * records a violation when the target ranks higher than the including file, or when a wx/ header
 * is included below rank 5. Describe turns one violation into a file:line message.
 */
#include "tests/support/layering.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace nktest {
namespace {

// wx/ headers are allowed only from rank 5 (GUI/components) upward.
constexpr int kWxLowestLayer = 5;

// The index is the rank; LayerOfPath and the violation messages both rely on this order.
const char* const kLayerNames[] = {"core", "discovery", "access", "drivers", "operations", "GUI/components", "GUI"};

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Reads `#include <name>` or `#include "name"` from one line; false if the
// line is no include directive.
bool ParseInclude(const std::string& line, char& open, std::string& name)
{
    // Blanks are allowed before '#' and between '#' and "include", so "  #  include <x.h>" and
    // "#include<x.h>" are both read.
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#')
        return false;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0)
        return false;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '<' && line[i] != '"'))
        return false;
    open = line[i];
    // The closing delimiter must be on the same line. Anything after it, such as a trailing
    // comment, is ignored.
    const size_t end = line.find(open == '<' ? '>' : '"', i + 1);
    if (end == std::string::npos)
        return false;
    name = line.substr(i + 1, end - i - 1);
    // An empty name, as in "#include <>", does not count as a directive.
    return !name.empty();
}

bool IsSourceFile(const fs::path& p)
{
    const std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".cc" || ext == ".h" || ext == ".hpp" || ext == ".inl";
}

}  // namespace

int LayerOfPath(const std::string& relativePath)
{
    // GUI/components/ is tested before GUI/ because the shorter prefix would match it too.
    if (StartsWith(relativePath, "GUI/components/"))
        return 5;
    if (StartsWith(relativePath, "GUI/"))
        return 6;
    // Only the first five names are tried: "drivers/x.h" gives 3 and "tools/x.h" gives -1.
    for (int i = 0; i < 5; ++i) {
        if (StartsWith(relativePath, std::string(kLayerNames[i]) + "/"))
            return i;
    }
    return -1;
}

std::vector<LayerViolation> ScanLayering(const std::string& root)
{
    std::vector<LayerViolation> out;
    const fs::path base(root);

    // GUI/components is not listed because GUI's recursive walk reaches it.
    for (const char* top : {"core", "discovery", "access", "drivers", "operations", "GUI"}) {
        const fs::path dir = base / top;
        if (!fs::is_directory(dir))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file() || !IsSourceFile(entry.path()))
                continue;
            const std::string rel = fs::relative(entry.path(), base).generic_string();
            const int layer = LayerOfPath(rel);
            if (layer < 0)
                continue;
            std::ifstream in(entry.path());
            std::string text;
            int lineNo = 0;
            while (std::getline(in, text)) {
                ++lineNo;
                char open = 0;
                std::string name;
                if (!ParseInclude(text, open, name))
                    continue;
                // A wx/ header is judged only by the including file's rank, never by LayerOfPath.
                if (StartsWith(name, "wx/")) {
                    if (layer < kWxLowestLayer)
                        out.push_back({rel, lineNo, name, "wxWidgets header below GUI/"});
                    continue;
                }
                int target = LayerOfPath(name);
                // Angle-bracket names are resolved by prefix alone. A quoted name is also tried as
                // a path beside the including file, so "../core/Log.h" from GUI/x.cpp becomes
                // core/Log.h, rank 0.
                if (target < 0 && open == '"') {
                    // A quoted name relative to the including file.
                    const fs::path local = (entry.path().parent_path() / name).lexically_normal();
                    if (fs::exists(local))
                        target = LayerOfPath(fs::relative(local, base).generic_string());
                }
                // An unresolved target stays -1 and never counts; equal or lower ranks are
                // allowed.
                if (target > layer) {
                    out.push_back(
                        {rel, lineNo, name,
                         std::string(kLayerNames[layer]) + " includes the higher layer " + kLayerNames[target]});
                }
            }
        }
    }
    return out;
}

std::string Describe(const LayerViolation& v)
{
    return v.file + ":" + std::to_string(v.line) + ": #include " + v.include + " (" + v.reason + ")";
}

}  // namespace nktest
