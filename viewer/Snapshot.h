#pragma once
// Still pictures stored as baseline JPEG files in the program's folder,
// named after the local time.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// "MMDD_hhmmss.jpg" for the local time given.
std::string SnapshotFileName(const std::tm& localTime);

// Compresses h rows of w pixels (blue, green, red bytes, rows packed, top row
// first) at quality 100 into an open file. False, with libjpeg's or the
// system's message in *error when given, on any compression or write error.
bool WriteBgrJpeg(std::FILE* file, const uint8_t* bgr, int w, int h, std::string* error = nullptr);

struct SnapshotResult {
  bool saved = false;
  std::string path;   // the file written
  std::string error;  // why nothing was saved
};

// Stores the picture as a new file in the program's folder. An existing file
// is never replaced: a second snapshot of the same second gets
// "MMDD_hhmmss_2.jpg", then _3 and so on. A failed write leaves no file.
SnapshotResult SaveSnapshot(const uint8_t* bgr, int w, int h, const std::tm& localTime);
// The same at the current local time.
SnapshotResult SaveSnapshot(const uint8_t* bgr, int w, int h);
