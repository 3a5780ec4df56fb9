#pragma once

class QFileDialog;

// Turns `dialog` into the recording's folder dialog in Russian on every desktop and in every
// locale: Qt's own dialog rather than the desktop's, folders only, Russian labels, and the two
// texts that Qt's Russian translation leaves as they are, a folder's type ("Folder") and dates
// in the system's locale ("14 Mar 2025").
void MakeRussianFolderDialog(QFileDialog &dialog);
