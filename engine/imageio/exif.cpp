/*
 * Decodes an EXIF block into an ExifRecord and copies a record's values into an image's metadata.
 * ParseExifBlock checks the signature and byte order, walks the main directory, then follows its
 * pointer to the EXIF directory; ParseExifEntry locates each entry's data, and the Entry helpers
 * convert it. Offsets count from the TIFF header and are checked against the block's length before
 * use. SetExifMetadata is the separate second step: it skips zero numbers and empty texts, which
 * stand for values that were not found.
 */
#include "imageio/exif.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A nonzero order means little-endian, here and in Get32. Bytes are combined one by one, so p
// needs no alignment.
uint16_t Get16(const uint8_t* p, int order) {
  return order ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Get32(const uint8_t* p, int order) {
  return order ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                     static_cast<uint32_t>(p[3]) << 24
               : static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                     static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// These are the TIFF field type codes, starting at 1. ExifFormatSize indexes its table with the
// same numbers, so the order must not change.
enum { F_BYTE = 1, F_ASCII, F_SHORT, F_LONG, F_RATIONAL, F_SBYTE, F_UNDEFINED, F_SSHORT, F_SLONG, F_SRATIONAL, F_FLOAT, F_DOUBLE };

// Text formats: the bytes up to the first zero.
void EntryText(const ExifEntry& e, Str& out) {
  if (e.format != F_ASCII && e.format != F_UNDEFINED) {
    out.Clear();
    return;
  }
  // The scan is bounded by count because the text in the block need not end in a zero. The copy
  // through std::string then supplies the terminator.
  uint32_t n = 0;
  while (n < e.count && e.data[n] != 0) ++n;
  out.Assign(std::string(reinterpret_cast<const char*>(e.data), n).c_str());
}

// Unlike the plain text tags, a user comment starts with a character code prefix and may be
// UTF-16, so the byte order is passed along.
void UserCommentEntry(const ExifEntry& e, Str& out) {
  if (e.format != F_ASCII && e.format != F_UNDEFINED) {
    out.Clear();
    return;
  }
  ExifUserCommentText(e.data, e.count, e.byteOrder, out);
}

// The first value of a BYTE, ASCII, SHORT or LONG entry, or -1 when none.
int64_t EntryFirstValue(const ExifEntry& e) {
  if (e.count == 0) return -1;
  switch (e.format) {
    case F_BYTE:
    case F_ASCII:
      return e.data[0];
    case F_SHORT:
      return Get16(e.data, e.byteOrder);
    case F_LONG:
      return Get32(e.data, e.byteOrder);
    default:
      return -1;
  }
}

// A missing or unsuitable value becomes 0, which SetExifMetadata treats as not set. A LONG keeps
// only its low 16 bits: 70000 would come out as 4464.
uint16_t EntryU16(const ExifEntry& e) {
  const int64_t v = EntryFirstValue(e);
  return v < 0 ? 0 : static_cast<uint16_t>(v);
}

// A directory offset (relative to the block's TIFF header), or -1 when none.
int64_t EntryOffset(const ExifEntry& e) { return EntryFirstValue(e); }

// True when a directory of n entries (count, entries, next offset) lies inside.
bool DirFits(const uint8_t* tiff, int64_t len, int64_t start, int order, int* count) {
  // The two count bytes must be inside before they are read. The whole directory is checked next:
  // two entries need 2 + 24 + 4 = 30 bytes.
  if (start < 0 || start + 2 > len) return false;
  const int n = Get16(tiff + start, order);
  if (start + 2 + int64_t{12} * n + 4 > len) return false;
  *count = n;
  return true;
}

// fmt must contain exactly one conversion, and it must take a double.
void Key(ImgBuffer* img, const char* key, const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  img->SetMeta(key, buf);
}
void KeyInt(ImgBuffer* img, const char* key, int v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d", v);
  img->SetMeta(key, buf);
}
void KeyText(ImgBuffer* img, const char* key, const Str& s) {
  if (s.Len() > 0) img->SetMeta(key, s.Text());
}

}  // namespace

// ParseExifBlock only overwrites the fields it finds, so a record that is reused needs this first
// or it keeps values from the previous block.
void ClearExifRecord(ExifRecord& r) { r = ExifRecord(); }

// Bytes per value for a type code, or 0 for an unknown one, which makes ParseExifEntry treat the
// entry as having no external data.
int ExifFormatSize(int format) {
  static const int kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return format >= 0 && format <= 12 ? kSizes[format] : 0;
}

// Unpacks one 12-byte directory entry, all of which must be readable; ParseExifBlock ensures that
// with DirFits. e.data points into the caller's block, so the entry must not outlive it.
void ParseExifEntry(ExifEntry& e, const uint8_t* entry, int byteOrder, const uint8_t* tiff, int64_t tiffLength) {
  e.byteOrder = byteOrder;
  e.tag = Get16(entry, byteOrder);
  e.format = Get16(entry + 2, byteOrder);
  e.count = Get32(entry + 4, byteOrder);
  e.value = Get32(entry + 8, byteOrder);
  e.data = entry + 8;
  // Up to 4 bytes are stored in the entry itself, more at an offset: two SHORTs fit in place,
  // while a single RATIONAL of 8 bytes does not. The product is 64-bit because a large count would
  // overflow 32.
  const int64_t bytes = int64_t{e.count} * ExifFormatSize(e.format);
  if (bytes > 4) {
    if (int64_t{e.value} + bytes > tiffLength) {
      // Data reaching past the block is reported by clearing tag and format together, the pair
      // ParseExifBlock tests after each call.
      e.tag = e.format = 0;
      e.count = 0;
      e.data = entry + 8;
      return;
    }
    e.data = tiff + e.value;
  }
}

// Handles the rational and floating types and returns 0 for others, for an index past the count
// and for a zero denominator. An exposure stored as 1/250 gives 0.004.
double ExifEntryValue(const ExifEntry& e, uint32_t i) {
  if (i >= e.count) return 0;
  const uint8_t* p = e.data + static_cast<int64_t>(i) * ExifFormatSize(e.format);
  switch (e.format) {
    case F_RATIONAL: {
      const uint32_t n = Get32(p, e.byteOrder), d = Get32(p + 4, e.byteOrder);
      return d ? static_cast<double>(n) / d : 0.0;
    }
    case F_SRATIONAL: {
      const int32_t n = static_cast<int32_t>(Get32(p, e.byteOrder)), d = static_cast<int32_t>(Get32(p + 4, e.byteOrder));
      return d ? static_cast<double>(n) / d : 0.0;
    }
    case F_FLOAT: {
      const uint32_t u = Get32(p, e.byteOrder);
      float f;
      std::memcpy(&f, &u, 4);
      return f;
    }
    case F_DOUBLE: {
      // The two 32-bit halves swap places with the byte order: the low half comes first in
      // little-endian data, the high half in big-endian.
      const uint64_t u = e.byteOrder ? uint64_t{Get32(p, 1)} | uint64_t{Get32(p + 4, 1)} << 32
                                     : uint64_t{Get32(p, 0)} << 32 | Get32(p + 4, 0);
      double d;
      std::memcpy(&d, &u, 8);
      return d;
    }
    default:
      return 0;
  }
}

// Returns EXIF_OK or the reason for stopping. Fields found before an error stay in r, so the
// caller must look at the result.
int ParseExifBlock(ExifRecord& r, const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 6 || std::memcmp(bytes, "Exif\0\0", 6) != 0) return EXIF_NOT_EXIF;
  // At least 14 bytes are needed: the 6-byte signature and the 8-byte TIFF header read below.
  if (length <= 13) return EXIF_CORRUPT;
  // The order mark is a doubled letter, "II" for little-endian or "MM" for big-endian.
  if (bytes[6] != bytes[7] || (bytes[6] != 'I' && bytes[6] != 'M')) return EXIF_BAD_ORDER;
  const int order = bytes[6] == 'I' ? 1 : 0;
  r.byteOrder = order;
  // Offsets count from the TIFF header; every size is checked against what follows it.
  const uint8_t* tiff = bytes + 6;
  const int64_t len = length - 6;
  if (Get16(tiff + 2, order) != 42) return EXIF_CORRUPT;
  const int64_t ifd0 = Get32(tiff + 4, order);
  int n = 0;
  if (!DirFits(tiff, len, ifd0, order, &n)) return EXIF_CORRUPT;
  int64_t exifIfd = -1;
  ExifEntry e;
  for (int i = 0; i < n; ++i) {
    ParseExifEntry(e, tiff + ifd0 + 2 + 12 * i, order, tiff, len);
    if (e.tag == 0 && e.format == 0) return EXIF_CORRUPT;
    switch (e.tag) {
      case 271: EntryText(e, r.make); break;
      case 272: EntryText(e, r.model); break;
      case 305: EntryText(e, r.software); break;
      case 315: EntryText(e, r.artist); break;
      case 33432: EntryText(e, r.copyright); break;
      case 34665: exifIfd = EntryOffset(e); break;
      default: break;
    }
  }
  // With no EXIF pointer, or one too close to or past the end, the second directory is skipped and
  // the main directory's values still count as success.
  if (exifIfd >= 0 && exifIfd + 4 <= len) {
    // A directory pointing back at the main one would be read as itself.
    if (exifIfd == ifd0 || !DirFits(tiff, len, exifIfd, order, &n)) return EXIF_CORRUPT;
    for (int i = 0; i < n; ++i) {
      ParseExifEntry(e, tiff + exifIfd + 2 + 12 * i, order, tiff, len);
      if (e.tag == 0 && e.format == 0) return EXIF_CORRUPT;
      switch (e.tag) {
        case 33434: r.exposureTime = ExifEntryValue(e, 0); break;
        case 33437: r.fNumber = ExifEntryValue(e, 0); break;
        case 37382: r.subjectDistance = ExifEntryValue(e, 0); break;
        case 37386: r.focalLength = ExifEntryValue(e, 0); break;
        case 41486: r.focalPlaneXRes = ExifEntryValue(e, 0); break;
        case 41487: r.focalPlaneYRes = ExifEntryValue(e, 0); break;
        case 34855: r.isoSpeed = EntryU16(e); break;
        case 41488: r.focalPlaneResUnit = EntryU16(e); break;
        case 41989: r.focalLength35 = EntryU16(e); break;
        case 36867: EntryText(e, r.dateTimeOriginal); break;
        case 37510: UserCommentEntry(e, r.userComment); break;
        case 42032: EntryText(e, r.ownerName); break;
        case 42033: EntryText(e, r.bodySerialNumber); break;
        case 42035: EntryText(e, r.lensMake); break;
        case 42036: EntryText(e, r.lensModel); break;
        case 42037: EntryText(e, r.lensSerialNumber); break;
        default: break;
      }
    }
  }
  return EXIF_OK;
}

void ExifUserCommentText(const uint8_t* data, uint32_t n, int byteOrder, Str& out) {
  out.Clear();
  if (!data) return;
  std::string text;
  if (n >= 8 && std::memcmp(data, "UNICODE\0", 8) == 0) {
    // UTF-16 code units to UTF-8.
    auto unit = [&](uint32_t i) -> uint32_t {
      const uint8_t* p = data + 8 + 2 * i;
      return byteOrder == 1 ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
    };
    // An odd byte at the end is dropped: 13 bytes leave 5 after the prefix, which is 2 units.
    const uint32_t units = (n - 8) / 2;
    for (uint32_t i = 0; i < units; ++i) {
      uint32_t cp = unit(i);
      if (cp == 0) break;
      // Joins a high and a low surrogate and consumes both: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = U+1F600. A surrogate without its partner becomes U+FFFD, so the output stays valid
      // UTF-8.
      if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000)
        cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(++i) - 0xDC00);
      else if (cp >= 0xD800 && cp < 0xE000)
        cp = 0xFFFD;
      // The code point's size decides between one and four bytes; U+00E9 takes two, C3 A9.
      if (cp < 0x80) {
        text += static_cast<char>(cp);
      } else if (cp < 0x800) {
        text += static_cast<char>(0xC0 | cp >> 6);
        text += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        text += static_cast<char>(0xE0 | cp >> 12);
        text += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        text += static_cast<char>(0xF0 | cp >> 18);
        text += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
  } else {
    uint32_t at = 0;
    // A recognized prefix is skipped so it does not show up as text; otherwise the comment is read
    // from its first byte. JIS bytes are passed through unconverted.
    if (n >= 8 && (std::memcmp(data, "ASCII\0\0\0", 8) == 0 || std::memcmp(data, "JIS\0\0\0\0\0", 8) == 0 ||
                   std::memcmp(data, "\0\0\0\0\0\0\0\0", 8) == 0))
      at = 8;
    uint32_t end = at;
    while (end < n && data[end] != 0) ++end;
    text.assign(reinterpret_cast<const char*>(data + at), end - at);
  }
  out.Assign(text.c_str());
}

// Sensor size in millimetres from pixels per centimetre (unit 3) or per inch (other units,
// including an absent one): 6000 pixels at 2500 per centimetre give 24. The resolution must not be
// zero, which SetExifMetadata checks.
double PlateSize(int pixels, double resolution, int unit) {
  return pixels * (unit == 3 ? 10.0 : 25.4) / resolution;
}

void SetShootDateTime(ImgBuffer* image, const char* dateTime) {
  int v[6] = {0, 0, 0, 0, 0, 0};
  // %*c skips one separator of whatever kind, so colons, dashes and spaces all work. Parts that
  // are missing stay 0, and text without a leading number still sets both keys, to zeros.
  std::sscanf(dateTime, "%d%*c%d%*c%d%*c%d%*c%d%*c%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d", v[0], v[1], v[2]);
  image->SetMeta("shootDate", buf);
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", v[3], v[4], v[5]);
  image->SetMeta("shootTime", buf);
}

void SetExifMetadata(const ExifRecord& r, ImgBuffer* img) {
  if (r.exposureTime != 0) Key(img, "exposure", "%lg", r.exposureTime);
  if (r.fNumber != 0) Key(img, "fnumber", "%lg", r.fNumber);
  if (r.focalLength != 0) Key(img, "focal", "%lg", r.focalLength);
  // EXIF gives the subject distance in metres and the metadata takes millimetres: 2.5 becomes
  // 2500.
  if (r.subjectDistance != 0) Key(img, "focus", "%lg", r.subjectDistance * 1000.0);
  if (r.focalPlaneXRes != 0) {
    Key(img, "exif_focal_plane_x_resolution", "%lg", r.focalPlaneXRes);
    // Uses the image's current width, so the result describes the sensor only if the image has the
    // pixel size the resolution refers to.
    Key(img, "plateWidth", "%lg", PlateSize(img->Wid(), r.focalPlaneXRes, r.focalPlaneResUnit));
  }
  if (r.focalPlaneYRes != 0) {
    Key(img, "exif_focal_plane_y_resolution", "%lg", r.focalPlaneYRes);
    Key(img, "plateHeight", "%lg", PlateSize(img->Hei(), r.focalPlaneYRes, r.focalPlaneResUnit));
  }
  if (r.focalLength35) KeyInt(img, "exif_focal_length_in_35mm", r.focalLength35);
  if (r.isoSpeed) KeyInt(img, "iso", r.isoSpeed);
  if (r.focalPlaneResUnit) KeyInt(img, "exif_focal_plane_resolution_unit", r.focalPlaneResUnit);
  if (r.dateTimeOriginal.Len() > 0) {
    img->SetMeta("exif_date_time_original", r.dateTimeOriginal.Text());
    SetShootDateTime(img, r.dateTimeOriginal.Text());
  }
  KeyText(img, "exif_make", r.make);
  KeyText(img, "exif_model", r.model);
  KeyText(img, "exif_camera_serial_number", r.bodySerialNumber);
  KeyText(img, "exif_software", r.software);
  KeyText(img, "exif_lens_make", r.lensMake);
  KeyText(img, "exif_lens_model", r.lensModel);
  KeyText(img, "exif_lens_serial_number", r.lensSerialNumber);
  KeyText(img, "exif_artist", r.artist);
  KeyText(img, "exif_copyright", r.copyright);
  KeyText(img, "exif_owner_name", r.ownerName);
  KeyText(img, "exif_user_comment", r.userComment);
}
