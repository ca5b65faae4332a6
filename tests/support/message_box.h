// Reading a modal message box that the plug-in shows on the test's own thread, and closing it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace quelltap::testing {

// What a modal message box showed.
struct MessageBoxSeen {
    bool found = false;
    HWND owner = nullptr;
    std::string text;
    std::vector<std::string> buttons;  // the visible ones
};

// Runs show (which puts up a modal message box on this thread) while another thread finds the
// box by its caption, reads it and presses OK. A box that never shows is reported as not found;
// any dialog left open by show is closed, so the test does not hang.
MessageBoxSeen watchMessageBox(const char* caption, const std::function<void()>& show);

}  // namespace quelltap::testing
