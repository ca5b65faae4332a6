// Runs the plug-in's tests. The first argument left after the test framework's own is the
// path of dsp_Quelltap.dll.
#include "tests/support/plugin_host.h"

int main(int argc, char** argv) { return quelltap::testing::runPluginTests(argc, argv); }
