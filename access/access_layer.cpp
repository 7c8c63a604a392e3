namespace nk {
const char* AccessLayerName() { return "access"; }
}  // namespace nk
