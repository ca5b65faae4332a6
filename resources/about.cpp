#include "resources/about.h"

#include "quelltap_version.h"

namespace quelltap {

const char kAboutCaption[] = "Configuration/About";

// Every line ends in a line feed; the contact lines are indented by seven spaces.
const char kAboutText[] =
    "Quelltap " QUELLTAP_VERSION_STRING " (c) the Quelltap developers\n"
    "DSP plug-in to record audio for offline Listening\n"
    "Contact Info : \n"
    "       Quelltap issue tracker\n"
    "       Quelltap project discussions\n";

}  // namespace quelltap
