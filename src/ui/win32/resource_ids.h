#pragma once

// Ids of the window's resources and controls, shared by the resource script, the window and the
// tests that drive it.
#define IDI_ZARVOK 1
#define IDD_MAIN 100
#define IDD_RESERVING 101
#define IDD_ABOUT 102
#define IDD_CONFIRM 103

#define IDC_PAGES 1000
#define IDC_SOURCE_PATH_LABEL 1001
#define IDC_SOURCE_PATH 1002
#define IDC_SOURCE_PATH_BROWSE 1003
#define IDC_RESERVE_PATH_LABEL 1004
#define IDC_RESERVE_PATH 1005
#define IDC_RESERVE_PATH_BROWSE 1006
#define IDC_EXTENSIONS_LABEL 1007
#define IDC_EXTENSIONS 1008
#define IDC_INTERVAL_LABEL 1009
#define IDC_INTERVAL 1010
#define IDC_INTERVAL_UPDOWN 1011
#define IDC_START 1012
#define IDC_EXIT 1013
#define IDC_TITLE 1020
#define IDC_BUILD_VERSION 1021
#define IDC_BUILD_DATE 1022
#define IDC_VISIT_WEB_SITE 1023
#define IDC_COPYRIGHTS 1024
#define IDC_FREEWARE 1025
// The two pages, dialogs inside the main window.
#define IDC_RESERVING_PAGE 1030
#define IDC_ABOUT_PAGE 1031

// The confirmation box's icon and text; the text has the id the system's boxes give theirs.
#define IDC_BOX_ICON 1040
#define IDC_BOX_TEXT 0xFFFF
