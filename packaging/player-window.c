/* player-window READY STOP: for the installer's check, a stand-in for a running player: a
   window of the class the installer looks for. Creates the file READY once the window exists
   and ends when the file STOP appears (or after two minutes). */
#include <windows.h>

static const char* stopFile;
static int ticks;

static int exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        if (exists(stopFile) || ++ticks > 1200) DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    stopFile = argv[2];
    WNDCLASSA cls = {0};
    cls.lpfnWndProc = procedure;
    cls.hInstance = GetModuleHandleA(NULL);
    cls.lpszClassName = "Winamp v1.x";
    if (!RegisterClassA(&cls)) return 1;
    HWND window = CreateWindowA(cls.lpszClassName, "Player", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                NULL, NULL, cls.hInstance, NULL);
    if (!window || !SetTimer(window, 1, 100, NULL)) return 1;
    HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (ready == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(ready);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}
