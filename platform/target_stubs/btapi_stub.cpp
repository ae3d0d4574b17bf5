// Link-only stand-in of the platform's Bluetooth library for the handset build of the model with
// Bluetooth. The code makes no Bluetooth library call yet (the Bluetooth screens are not built); the
// library is linked so that the handset build names it as the handset loads it.
extern "C" int kyru_btapi_stub_marker(void) { return -1; }
