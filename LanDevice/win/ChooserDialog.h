// Identifiers of the terminal chooser's dialog template (ChooserDialog.rc),
// shared by the dialog procedure and by the tests that work the dialog.
#pragma once

#define IDD_CHOOSER 101
#define IDC_DEVICE_LIST 1002
#define IDC_REFRESH 1003
#define IDC_INTERFACE 1004
#define IDC_INTERFACE_LABEL 1005
