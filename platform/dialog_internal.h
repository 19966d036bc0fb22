// dialog_internal.h - the former name of native_dialog.h, which now holds
// the platform's dialog services (dialog/dialog_internal.h holds the file
// dialogs' own internals).  Only fuzz/dialog.cpp still includes this name;
// once it includes "platform/native_dialog.h", delete this file.

#include "platform/native_dialog.h"
