// Resource and control ids of the control window, shared by the resource script and the code.
#pragma once

#define IDD_CONTROL_WINDOW 102

#define IDC_FILE_NAME 1001
#define IDC_FOLDER 1002
#define IDC_RECORD 1003
#define IDC_STOP 1004
#define IDC_STATUS 1005
#define IDC_AUTOMATIC_MODE 1007
