// The application object: command line, start-up and exit. Everything that
// lives longer than start-up belongs to the main window.
#include <chrono>
#include <clocale>
#include <cstdint>

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/settings.h>

#include "GUI/AppVerInfo.h"
#include "GUI/CommandLine.h"
#include "GUI/EndSignals.h"
#include "GUI/FrameThreads.h"
#include "GUI/MainFrame.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/WxUiPoster.h"
#include "GUI/components/WxXmlClipboard.h"
#include "access/NetworkStartup.h"
#include "drivers/DriverThreads.h"

using nk::NetworkStartup;
using nk::SetUiPoster;
using nk::WxUiPoster;
using nk::WxXmlClipboard;

namespace {

// How long the exit waits for the window's and the drivers' threads.
constexpr std::int32_t kExitWaitMs = 2000;

}  // namespace

class NetkestraApp : public wxApp {
public:
    NetkestraApp()
    {
        // Release behaviour: no assertion dialogs, informational logging.
        wxSetAssertHandler(nullptr);
        wxLog::SetLogLevel(wxLOG_Info);
    }

    void OnInitCmdLine(wxCmdLineParser& parser) override { nk::DescribeCommandLine(parser); }

    bool OnCmdLineParsed(wxCmdLineParser& parser) override
    {
        if (nk::FactorySwitchFound(parser))
            FactoryMode = true;
        return true;
    }

    // A command line that is not accepted is ignored: normal mode.
    bool OnCmdLineError(wxCmdLineParser&) override { return true; }

    bool OnInit() override
    {
        if (!wxApp::OnInit())
            return false;
        SetVendorName("Zentarion");
        SetAppName("Net Kestra");
        NetworkStartup();
        // Numbers are read and written with "." whatever the user's locale.
        std::setlocale(LC_NUMERIC, "C");
        wxInitAllImageHandlers();
        // Every message window, the controller's included, posts through it.
        SetUiPoster(std::make_shared<WxUiPoster>());
        // The XML library reaches the system clipboard through it.
        nk::SetXmlClipboardHook(std::make_shared<WxXmlClipboard>());
        nk::InstallProgramInfo();
        // SIGTERM, SIGINT and SIGHUP close the window as File > Exit does.
        nk::InstallEndSignals();

        auto* frame = new MainFrame(AppVerInfo().GetTitle());
        wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        font.SetPixelSize(wxSize(0, 12));
        font.SetPointSize(9);
        frame->SetFont(font);
        frame->Show();
        return true;
    }

    // No network clean-up: drivers' threads may still be inside the HTTP
    // library. Their end is awaited within a bound, then the process goes.
    int OnExit() override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitWaitMs);
        auto left = [deadline] {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                  std::chrono::steady_clock::now());
            return static_cast<std::int32_t>(ms.count() > 0 ? ms.count() : 0);
        };
        nk::WaitForFrameThreads(left());
        nk::WaitForDriverThreads(left());
        nk::SetXmlClipboardHook(nullptr);
        SetUiPoster(nullptr);
        return wxApp::OnExit();
    }
};

wxIMPLEMENT_APP(NetkestraApp);
