#pragma once

#include <QString>

// Hands a file, document or web address to the desktop. Returns what the platform returned:
// above 32 on success, 32 or less on failure.
int ShellRunFile(const QString& fileName, const QString& parameters, const QString& folder,
                 int showCommand);

// Opens target with its default program; when the desktop refuses, shows an error box with
// errorText and, on a second line, the target.
void ShellOpenTarget(const QString& target, const QString& errorText);
