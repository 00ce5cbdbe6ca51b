/* Dialogs of the text-command exchange: download choice, download status,
   upload choice and upload status (the progress dialog is in LanIds.h). */
#ifndef DASKOR_TEXT_EXCHANGE_IDS_H
#define DASKOR_TEXT_EXCHANGE_IDS_H

/* Download choice (EXPORTBASEDLG1). */
#define IDC_TX_FOLDER 1011
#define IDC_TX_BROWSE 1013
#define IDC_TX_FOLDER_GROUP 1057
#define IDC_TX_MODE_GROUP 1078
#define IDC_TX_OVERWRITE 1044
#define IDC_TX_SKIP 1045
#define IDC_TX_APPEND 1046
#define IDC_TX_ALL 1040
#define IDC_TX_TASK 1080
#define IDC_TX_LOOKUP_FIRST 1052 /* .. 1056: lookup files 1 .. 5 */
#define IDC_TX_FORM_FIRST 1058   /* .. 1077: forms 1 .. 20 */

/* The folder browser's own OK button. */
#define IDC_TX_BROWSER_OK 2000

/* Status dialogs (DOWNLOADDLG, UPLOADDLG). */
#define IDC_TX_STATUS 1028
#define IDC_TX_UPLOAD_GROUP 1016

/* Upload choice (IMPORTDLG). */
#define IDC_TX_BASE_LABEL 602
#define IDC_TX_BASE_LIST 1033

#endif
