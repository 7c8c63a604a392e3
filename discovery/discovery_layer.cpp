namespace nk {
const char* DiscoveryLayerName() { return "discovery"; }
}  // namespace nk
