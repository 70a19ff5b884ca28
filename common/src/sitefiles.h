#pragma once
// Files and folders of a site that its staff group shares: folders 2770 (new
// files and folders inside take the folder's group), private data files 0660.
// Nobody outside the group reads them.
#include <QString>

namespace porvali {

// Makes `path` and the folders above it that are missing, each 2770 (on
// Windows: as mkpath makes them). False when a folder cannot be made.
bool MakeSiteFolder(const QString &path);

// Makes an empty file 0660 when `path` is missing (a new SQLite database: the
// engine gives its journal files the database file's mode). False when the
// file is missing and cannot be made; an existing file is left as it is.
bool MakeSiteFile(const QString &path);

#ifndef _WIN32
// Opens a log file for appending, making it 0640 when missing; -1 when it
// cannot, or when the name is a link or anything but a regular file: the log
// folder is the group's to write, and a program running as root must not
// write through a link a staff member left there. Safe in a signal handler.
int OpenSiteLog(const char *path);
#endif

}  // namespace porvali
