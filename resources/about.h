// The about box: shown by the host's configure call and by a right-click on the control window.
#pragma once

namespace quelltap {

extern const char kAboutCaption[];
extern const char kAboutText[];

}  // namespace quelltap
