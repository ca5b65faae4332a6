/* folder-page PLAYER NOT-PLAYER: for the installer's check, a person at the installer's folder
   page (the installer runs beside this). Types each folder into the field, then empties it,
   and prints one line for each: the folder, whether Install is enabled, and the label at the
   field, "install=1 label=..." (UTF-8). Then installs into PLAYER and prints the check box of
   the last page, "finish: TEXT checked=1". Exit status 1 when a page does not appear. */
#include <windows.h>
#include <stdio.h>

static HWND page;
static HWND box;

static BOOL CALLBACK findPage(HWND window, LPARAM unused) {
    wchar_t cls[32];
    (void)unused;
    GetClassNameW(window, cls, 32);
    if (lstrcmpW(cls, L"#32770") == 0) {
        page = window;
        return FALSE;
    }
    return TRUE;
}

/* Another process's controls answer only messages: their texts through WM_GETTEXT. */
static void text(HWND control, char* out, int size) {
    wchar_t wide[512] = L"";
    SendMessageW(control, WM_GETTEXT, 512, (LPARAM)wide);
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, size, NULL, NULL);
}

static void type(HWND installer, const wchar_t* folder, const char* name) {
    char label[512];
    SendMessageW(GetDlgItem(page, 1019), WM_SETTEXT, 0, (LPARAM)folder);
    Sleep(300);
    text(GetDlgItem(page, 1020), label, sizeof label);
    printf("%s install=%d label=%s\n", name, IsWindowEnabled(GetDlgItem(installer, IDOK)) ? 1 : 0,
           label);
    fflush(stdout);
}

static BOOL CALLBACK findBox(HWND window, LPARAM unused) {
    wchar_t cls[32];
    (void)unused;
    GetClassNameW(window, cls, 32);
    if (lstrcmpW(cls, L"Button") == 0 &&
        (GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX &&
        IsWindowVisible(window)) {
        box = window;
        return FALSE;
    }
    return TRUE;
}

int wmain(int argc, wchar_t** argv) {
    HWND installer = NULL;
    int i;
    if (argc != 3) return 2;
    for (i = 0; i < 600 && !page; ++i) {
        installer = FindWindowW(L"#32770", NULL);
        if (installer) EnumChildWindows(installer, findPage, 0);
        if (!page || !GetDlgItem(page, 1019)) page = NULL;
        Sleep(100);
    }
    if (!page) {
        printf("the folder page did not appear\n");
        return 1;
    }
    type(installer, argv[1], "player");
    type(installer, argv[2], "not-player");
    type(installer, argv[1], "player");
    type(installer, L"", "empty-after-player");
    type(installer, argv[2], "not-player");
    type(installer, L"", "empty-after-not-player");

    type(installer, argv[1], "player");
    SendMessageW(installer, WM_COMMAND, IDOK, 0);
    for (i = 0; i < 600 && !box; ++i) {
        Sleep(100);
        EnumChildWindows(installer, findBox, 0);
    }
    if (!box) {
        printf("the last page has no check box\n");
        return 1;
    }
    {
        char label[512];
        text(box, label, sizeof label);
        printf("finish: %s checked=%d\n", label,
               SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
    }
    return 0;
}
