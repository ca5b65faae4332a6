// Runs the plug-in's tests. The first argument left after the test framework's own is the
// path of dsp_Quelltap.dll.
#include <cstdio>

#include <gtest/gtest.h>

#include "plugin_host.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [test options] PATH-TO-dsp_Quelltap.dll\n", argv[0]);
        return 2;
    }
    quelltap::wintest::setPluginPath(argv[1]);
    return RUN_ALL_TESTS();
}
