#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/ZipCheck.h"
#include "app/ZipRepair.h"

// The texts the command line writes: the report of each folder, the progress of a repair, and
// what --check finds in a table.

// Writes text to stream as it is.
void Write(std::FILE* stream, std::string_view text);

// The report of one folder: the folder, then the message; a message of several lines goes on with
// each further line indented.
void ReportFolder(const std::string& folder, std::string_view message);

// The progress line's text for a step of the repair of folder.
std::string RepairProgressText(const std::string& folder, const ZipRepairProgress& progress);

// The progress line's text while --check reads the records of folder.
std::string CheckProgressText(const std::string& folder, std::uint32_t done, std::uint32_t total);

// What --check reports of a table: its level and records, the type of Zip, and, when Zip is a
// number, what the repair would change and the values that would stop it; then the index tags.
std::string CheckText(const ZipCheckReport& report);
