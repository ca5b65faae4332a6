// What the recorder reads from the player's window and asks of the user interface beside it:
// the title that names the files, and a refresh of the control window. Both may be called from
// the audio thread, so neither may wait for the user-interface thread: the host stops playback
// by blocking that thread until its audio thread has left the block step.
#pragma once

#include <cstddef>

namespace quelltap {

class PlayerWindow {
public:
    virtual ~PlayerWindow() = default;

    // Copies the host main window's title in UTF-16, zero-terminated, into buffer (at most
    // size - 1 units, never half of a surrogate pair). Must not send a message to the window.
    virtual void readHostTitle(char16_t* buffer, std::size_t size) = 0;

    // Asks the user-interface thread to fetch and show the recorder's pending window updates
    // (Recorder::takeWindowUpdates). Must return without waiting for that thread. Returns
    // whether the request is on its way (false: it was lost, and the next block asks again).
    virtual bool requestWindowRefresh() = 0;
};

}  // namespace quelltap
