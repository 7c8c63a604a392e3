// Application object. Until the main window lands it opens an empty frame.
#include <wx/app.h>
#include <wx/frame.h>

class NetkestraApp : public wxApp {
public:
    bool OnInit() override
    {
        if (!wxApp::OnInit())
            return false;
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Net Kestra", wxDefaultPosition, wxSize(900, 600));
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP(NetkestraApp);
