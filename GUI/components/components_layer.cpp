/*
 * Gives the name of the GUI components layer as wx text.
 */
#include <wx/string.h>

namespace nk {
wxString ComponentsLayerName() { return wxString("GUI/components"); }
}  // namespace nk
