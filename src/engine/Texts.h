#pragma once
// The system's own fixed texts: the desktop program shows them and
// korvanta-cli prints them exactly as they are written here.

namespace korvanta {

// The status text while a file is laid into a picture.
inline constexpr char kHidingStatus[] = "Sedang menyembunyikan data dalam citra";
// The status text while a palette picture's colours are counted.
inline constexpr char kCountingStatus[] = "HELLLL";
// A file larger than the picture takes (S > C - 17).
inline constexpr char kTooLargeText[] = "Penyembunyian gagal, data terlalu besar untuk wadah citra";
// A reveal whose record cannot be written out, a negative size above all.
inline constexpr char kNothingHiddenText[] = "Tidak ada data tersembunyi";

}  // namespace korvanta
