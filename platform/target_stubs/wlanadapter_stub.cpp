// Link-only stand-in of the platform's WLAN adapter library for the handset build. The code makes no
// adapter call yet (the status screens that query the adapter are not built); the library is linked
// so that the handset build names it as the handset loads it.
extern "C" int kyru_wlanadapter_stub_marker(void) { return -1; }
