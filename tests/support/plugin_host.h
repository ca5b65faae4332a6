// The test programs' stand-in for the host player: a real top-level main window on the test's
// own (user-interface) thread, the plug-in DLL loaded and driven through its export and records,
// and an audio thread that hands blocks to modifySamples while the user-interface thread waits
// for it without pumping messages, as a player does when it stops playback. With it come the
// other helpers a test of the plug-in needs: its scratch folder, the folder setting's registry
// keys, reading files and WAV files back, and a watch on message boxes.
//
// The stand-in player (player/host/) has a host of its own: the player must not depend on tests.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_abi/dsp_abi.h"
#include "resources/resource_ids.h"
#include "tests/support/files.h"
#include "tests/support/message_box.h"
#include "tests/support/registry_keys.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wav.h"
#include "ui/control_window.h"

namespace quelltap::testing {

// Control ids of the control window, as the plug-in's resources name them.
constexpr int kFileNameField = IDC_FILE_NAME;
constexpr int kFolderField = IDC_FOLDER;
constexpr int kRecordButton = IDC_RECORD;
constexpr int kStopButton = IDC_STOP;
constexpr int kStatusField = IDC_STATUS;
constexpr int kAutomaticCheckbox = IDC_AUTOMATIC_MODE;

// The status line's texts, as the window shows them.
constexpr const char* kWelcome = ui::kWelcomeText;
constexpr const char* kStopped = ui::kStoppedText;

// The plug-in's path in Windows form; set by main from the command line.
void setPluginPath(const char* path);
const std::string& pluginPath();

// A Unix path (as the build passes paths) in Windows form, reached through drive Z:; a Windows
// path is returned as it is.
std::string windowsPath(const std::string& path);

// Runs the tests of a test program whose first argument after the test framework's own is the
// path of dsp_Quelltap.dll.
int runPluginTests(int argc, char** argv);

// One block as the host hands it over.
struct Block {
    std::vector<unsigned char> samples;
    int frames, bitsPerSample, channels, sampleRate;
};

// frames of the given format, filled with bytes that differ from block to block (seed).
Block makeBlock(int frames, int channels, int bitsPerSample, int sampleRate, unsigned seed);

class PluginHost {
public:
    // The host window's outer rectangle, in screen coordinates.
    explicit PluginHost(RECT hostRect = RECT{10, 10, 210, 110});
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the DLL, calls the export and takes module 0. Fails the test if any step fails.
    void load();
    // load() if needed, fills in the module's host fields and calls init.
    void start(HWND parentWindow = nullptr);
    void quit();
    void unload();

    HWND hostWindow() const { return host_; }
    HWND controlWindow() const { return control_; }
    HMODULE library() const { return library_; }
    dsp::DspHeader* header() const { return header_; }
    dsp::DspModule* module() const { return module_; }
    int initResult() const { return initResult_; }

    // Handles every message for this thread until none has come for a little while (window
    // updates may be held back briefly); drain() only handles those already waiting.
    void pump();
    void drain();

    std::string text(int id) const;
    std::string caption() const;
    bool enabled(int id) const;
    bool checked(int id) const;

    // A command of the control window, as its controls send them.
    void command(int id, int code = BN_CLICKED);
    void record() { command(kRecordButton); }
    void stop() { command(kStopButton); }
    // Checks or clears the checkbox, then sends its command.
    void setAutomaticMode(bool on);
    // Replaces the folder field's text, as an edit would.
    void setFolderField(const std::string& text);

    void setTitle(const std::string& title);
    void setTitleW(const std::wstring& title);

    // Runs the blocks through modifySamples on an audio thread while this thread waits for it
    // without pumping (a watchdog ends the process if the wait never ends), then pumps. Fails
    // unless every call returned its sample count and left the samples as they were.
    ::testing::AssertionResult play(const std::vector<Block>& blocks);
    ::testing::AssertionResult play(const Block& block) { return play(std::vector<Block>{block}); }

    // Messages the host window's own procedure received, with their parameters (WM_COMMAND and
    // private messages, the host's track-end message among them, only).
    struct Received {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const std::vector<Received>& received() const { return received_; }
    void clearReceived() { received_.clear(); }
    // Called by the host's own procedure for every message it logs, before it answers.
    std::function<void(const Received&)> onReceived;

    static LRESULT CALLBACK hostWindowProc(HWND, UINT, WPARAM, LPARAM);

private:
    HWND findControlWindow() const;

    HWND host_ = nullptr;
    HWND control_ = nullptr;
    HMODULE library_ = nullptr;
    dsp::DspHeader* header_ = nullptr;
    dsp::DspModule* module_ = nullptr;
    bool started_ = false;
    int initResult_ = -1;
    std::vector<Received> received_;
};

// Waits on this thread for the event without pumping; ends the process when the watchdog
// expires, so a hang shows as a failed test rather than a stuck one.
void waitOrDie(HANDLE event, DWORD milliseconds, const char* what);


// The test scaffolding shared by the plug-in's tests: a host, and a scratch folder that the
// registry names as the destination folder before the module starts.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override { registry::setFolder(folder.path()); }
    void TearDown() override {
        host.reset();
        registry::removeKey();
    }

    // The block most tests play: 576 frames of 16-bit stereo at 44.1 kHz.
    static Block block(unsigned seed) { return makeBlock(576, 2, 16, 44100, seed); }
    static std::vector<Block> blocks(unsigned first, int count) {
        std::vector<Block> result;
        for (int i = 0; i < count; ++i) result.push_back(block(first + i));
        return result;
    }
    // The data of the blocks, appended.
    static std::vector<unsigned char> dataOf(const std::vector<Block>& blocks) {
        std::vector<unsigned char> data;
        for (const Block& b : blocks) data.insert(data.end(), b.samples.begin(), b.samples.end());
        return data;
    }

    ScratchFolder folder;
    std::unique_ptr<PluginHost> host = std::make_unique<PluginHost>();
};

}  // namespace quelltap::testing
