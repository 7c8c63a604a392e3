namespace nk {
const char* DriversLayerName() { return "drivers"; }
}  // namespace nk
