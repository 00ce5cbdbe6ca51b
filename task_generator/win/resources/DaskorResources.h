/* Resource and control ids of Daskor (read by the resource compiler and by the
   program). */
#ifndef DASKOR_RESOURCES_H
#define DASKOR_RESOURCES_H

/* Pictures: the terminal (500), key pictures (501..525), pressed keys
   (526..551), the About banner; the program icon; the hand cursor. */
#define IDB_TERMINAL 500
#define IDB_ABOUT 1043
#define IDI_DASKOR 1061
#define IDC_HAND_CURSOR 1042

/* Main menu commands. */
#define IDM_NEW 31
#define IDM_OPEN 32
#define IDM_SAVE 33
#define IDM_SAVE_AS 34
#define IDM_EDIT 35
#define IDM_PREFERENCES 36
#define IDM_ABOUT 37
#define IDM_EXIT 38
#define IDM_DOWNLOAD 39
#define IDM_IMPORT 40
#define IDM_RECENT_FIRST 90
#define IDM_RECENT_LAST 99
#define IDM_UPLOAD 4012
#define IDM_IMPORT_TX0 40021
#define IDM_IMPORT_TO_PDT 40023
#define IDM_EXPORT_FROM_PDT 40025
#define IDM_COPY_TASK 40029

/* Variable menu. */
#define IDM_VARIABLE_FIRST 40008
#define IDM_GRID_CONTROL 40018

/* The client window's control id. */
#define IDC_CLIENT 100

/* Preferences dialog. */
#define IDC_PREF_AUTOPRELOAD 101
#define IDC_PREF_TOPMOST 102
#define IDC_PREF_LANGUAGE_LABEL 201
#define IDC_PREF_LANGUAGE 301
#define IDC_PREF_PORT 1014
#define IDC_PREF_PORT_LABEL 1015
#define IDC_PREF_WAIT 1016
#define IDC_PREF_WAIT_LABEL 1017

/* About box. */
#define IDC_ABOUT_WEB 1009
#define IDC_ABOUT_MAIL 1010
#define IDC_ABOUT_TEXT 1090
#define IDC_ABOUT_ICON 1091
#define IDC_ABOUT_PICTURE 1093
#define IDC_ABOUT_PHONE 1094
#define IDC_ABOUT_OWNER 1095
#define IDC_ABOUT_PROGRAM_ICON 1096

/* Notice dialog. */
#define IDD_NOTICE 1062
#define IDC_NOTICE_TEXT 1160
#define IDC_NOTICE_HIDE 1161

/* Barcode reader page and its dialogs. */
#include "BarcodeIds.h"
#include "TaskEditorIds.h"

/* Version of the program file. */
#define DASKOR_VERSION_MAJOR 5
#define DASKOR_VERSION_MINOR 0
#define DASKOR_VERSION_BUILD 4
#define DASKOR_VERSION_REVISION 5
#define DASKOR_VERSION_TEXT "5.0.4.5"

/* The lookup, menu and terminal settings pages and the exchange settings. */
#include "TaskPagesIds.h"
/* The text-command exchange. */
#include "TextExchangeIds.h"

/* The LAN transfers. */
#include "LanIds.h"

#endif
