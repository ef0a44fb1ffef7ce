#pragma once

#include "BenchReport.h"

// The walk and rewrite pass of the table engine against the read and write floor.
void RunTableWalkBenchmarks(const BenchSettings& settings);
// The restructure and the primary index against the copy floor, and the restructure by GDAL.
// Built with the program (it calls the program's own restructure routines).
void RunRebuildBenchmarks(const BenchSettings& settings);
// The whole repair as "Fix Zips" runs it, phase by phase, against the copy floor, and GDAL's
// nearest equivalent. Built with the program's window (it calls the main window's routines).
void RunRepairBenchmarks(const BenchSettings& settings);
