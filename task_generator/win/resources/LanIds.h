/* The LAN transfers: the terminal dialog and the progress dialog. */
#ifndef DASKOR_LAN_IDS_H
#define DASKOR_LAN_IDS_H

/* Dialog 1056 "Available terminals". */
#define IDD_LAN_TERMINALS 1056
#define IDC_LAN_REFRESH 1024
#define IDC_LAN_LIST 1032
#define IDC_LAN_INTERFACES 1137
#define IDC_LAN_DB_LABEL 1139
#define IDC_LAN_CLEAN 1140
#define IDC_LAN_DATABASE 1141
#define IDC_LAN_GROUP 1142
#define IDC_LAN_INTERFACES_LABEL 1143

/* The progress dialog PROGRESSDLG (the LAN transfers and the text-command upload). */
#define IDC_PROGRESS_BAR 1025
#define IDC_PROGRESS_TEXT 1026

#endif
