// Fixture of the settings and language tests: XDG_CONFIG_HOME points at a
// fresh temporary folder, factory mode is off (and restored), and files of the
// settings folder can be written and read.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <wx/string.h>

#include "GUI/components/GridColumnTable.h"
#include "GUI/components/UiTextTables.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace nktest {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env_.Set("XDG_CONFIG_HOME", temp_.str());
        FactoryMode = false;
    }
    void TearDown() override
    {
        FactoryMode = false;
        ClearGridColumnTable();
    }

    std::string Folder() const { return temp_.str() + "/Zentarion/Net Kestra"; }
    std::string PathOf(const std::string& name) const { return Folder() + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const
    {
        temp_.Write("Zentarion/Net Kestra/" + name, bytes);
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(PathOf(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Folder()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir temp_;
    ScopedEnv env_;
};

// Every UI text and every grid column title, in a fixed order.
inline std::vector<wxString> AllTexts()
{
    std::vector<wxString> texts;
    for (const nk::UiTextTable& table : nk::AllUiTextTables())
        texts.insert(texts.end(), table.texts, table.texts + table.size);
    for (const auto& column : GridColumnTable)
        texts.push_back(column->title);
    return texts;
}

inline std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

}  // namespace nktest
