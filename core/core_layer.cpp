// Identifies the layer in diagnostics; replaced piece by piece as core services land.
namespace nk {
const char* CoreLayerName() { return "core"; }
}  // namespace nk
