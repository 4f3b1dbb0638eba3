// Camera metadata: the EXIF block of JPEG files and the shared metadata keys that
// describe the camera and the exposure ("exposure", "fnumber", "focal", "iso",
// "plateWidth", "shootDate", "exif_make", ...).
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "imaging/image.h"

// ParseExifBlock answers.
enum : int32_t { EXIF_OK = 0, EXIF_NOT_EXIF = 1983, EXIF_BAD_ORDER = 1984, EXIF_CORRUPT = 1985 };

// The fields of one EXIF block that the metadata keys need.
struct ExifRecord {
  int32_t byteOrder = 1;  // 1 little-endian, 0 big-endian
  Str make, model, software, artist, copyright, dateTimeOriginal, ownerName, bodySerialNumber, userComment, lensMake,
      lensModel, lensSerialNumber;
  double exposureTime = 0, fNumber = 0, subjectDistance = 0, focalLength = 0, focalPlaneXRes = 0, focalPlaneYRes = 0;
  uint16_t isoSpeed = 0, focalLength35 = 0, focalPlaneResUnit = 2;
};

void ClearExifRecord(ExifRecord& r);

// One 12-byte directory entry. data points at the entry's values (inside the
// entry itself when they fit in 4 bytes); an entry whose values lie outside the
// block is empty (tag, format and count 0).
struct ExifEntry {
  uint16_t tag = 0;
  uint16_t format = 0;
  uint32_t count = 0;
  uint32_t value = 0;
  const uint8_t* data = nullptr;
  int32_t byteOrder = 1;
};

// Bytes of one value of a format; 0 for unknown formats.
int ExifFormatSize(int format);
// Reads the entry at entry (12 bytes) of a block whose offsets count from tiff,
// which holds tiffLength bytes.
void ParseExifEntry(ExifEntry& e, const uint8_t* entry, int byteOrder, const uint8_t* tiff, int64_t tiffLength);
// Value i as a number (rationals, floats and doubles); 0 past the count.
double ExifEntryValue(const ExifEntry& e, uint32_t i);

// Parses the data of an APP1 segment (starting "Exif\0\0") into the record.
// Fields read before a failure keep their values; the record is not cleared first.
int ParseExifBlock(ExifRecord& r, const uint8_t* bytes, int64_t length);

// Sets the keys of the record's non-zero and non-empty fields on the image;
// plateWidth and plateHeight use the image's size.
void SetExifMetadata(const ExifRecord& r, ImgBuffer* image);

// The text of a UserComment value of n bytes: after EXIF's 8-byte character code
// ("ASCII", "UNICODE" as UTF-16 in the block's byte order, "JIS" or undefined) up
// to the first zero; values without a known code are taken as text.
void ExifUserCommentText(const uint8_t* data, uint32_t n, int byteOrder, Str& out);

// "shootDate" ("%d-%02d-%02d") and "shootTime" from a "yyyy:mm:dd hh:mm:ss" text.
void SetShootDateTime(ImgBuffer* image, const char* dateTime);
// Sensor size in millimetres from an image side in pixels and the focal-plane
// resolution in pixels per unit (3 centimetre, else inch).
double PlateSize(int pixels, double resolution, int unit);
