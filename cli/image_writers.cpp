// Image file writers: PNG (libpng), TIFF (libtiff), PFM, PGM. See
// image_writers.h.
//
// Rows are assembled byte by byte in the file's order in one reused row
// buffer and written whole.
#include "image_writers.h"

#include <png.h>
#ifdef TERRAVANE_TIFF_NAMES
#include TERRAVANE_TIFF_NAMES
#endif
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "file_names.h"

#include "hostabi/lwhost.h"

namespace {

// Besides choosing between float and 8-bit handling, the result is used as a number elsewhere, so
// it must stay 0 or 1 for the known types.
int isFloatType(int pixelType) { return pixelType == LWIMTYP_GREYFP || pixelType == LWIMTYP_RGBFP; }

// The 0 for an unknown pixel type is the signal the writers and imageFormatHolds test before they
// touch any pixels.
int channelsOf(int pixelType) {
    switch (pixelType) {
        case LWIMTYP_GREY8: return 1;
        case LWIMTYP_GREYFP: return 1;
        case LWIMTYP_RGBFP: return 3;
        case LWIMTYP_RGBA32: return 4;
    }
    return 0;
}

// Widening width to size_t first keeps the product from overflowing 32 bits. A 100 pixel wide RGB
// float row gives 100 * 3 * 4 = 1200 bytes.
size_t rowBytesOf(const ImageView& image) {
    return static_cast<size_t>(image.width) * channelsOf(image.pixelType) * (isFloatType(image.pixelType) ? 4 : 1);
}

// Rows must lie packed without padding: row y starts exactly y times rowBytesOf after the first.
const uint8_t* rowOf(const ImageView& image, uint32_t row) { return image.pixels + rowBytesOf(image) * row; }

// Channel c of pixel x in a row, as a float 0..1 for 8-bit types.
float channelValue(const ImageView& image, const uint8_t* row, uint32_t x, int c) {
    int channels = channelsOf(image.pixelType);
    // An 8-bit 51 becomes 51 / 255 = 0.2. Floats take the path below and come back unclamped;
    // sampleTo16Bit does the limiting where a format needs it.
    if (!isFloatType(image.pixelType)) return row[static_cast<size_t>(x) * channels + c] / 255.0f;
    float value;
    // Copying the four bytes avoids reading a float through a byte pointer that may not be aligned
    // for one.
    std::memcpy(&value, row + (static_cast<size_t>(x) * channels + c) * 4, 4);
    return value;
}

// Serves both PNG and wide PGM, which store 16-bit samples most significant byte first: 0x1234
// becomes 0x12, 0x34.
void putU16BE(std::vector<uint8_t>* bytes, uint16_t value) {
    bytes->push_back(static_cast<uint8_t>(value >> 8));
    bytes->push_back(static_cast<uint8_t>(value));
}

// Shifting the bit pattern gives the same bytes on any machine order: 1.0, 0x3F800000, is stored
// as 00 00 80 3F. This must agree with the negative scale in the PFM header.
void putF32LE(std::vector<uint8_t>* bytes, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int shift = 0; shift < 32; shift += 8) bytes->push_back(static_cast<uint8_t>(bits >> shift));
}

// ---- PNG ------------------------------------------------------------------------

void pngWrite(png_structp png, png_bytep data, size_t length) {
    // A sink that refuses bytes has no return path through libpng, so the refusal is raised as a
    // libpng error and ends at the setjmp in pngWriteAll.
    if (!sinkBytes(static_cast<ByteSink*>(png_get_io_ptr(png)), data, length)) png_error(png, "write refused");
}

// Must exist although it does nothing: given a null flush function, libpng may fall back to its
// own, which treats the I/O pointer as a FILE*, and here it is a ByteSink.
void pngFlush(png_structp) {}

// libpng does not allow its error function to return, so this jumps back to pngWriteAll. The
// message is dropped; callers learn of the failure from the 0.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Keeps libpng's default handler from printing warnings to standard error.
void pngWarning(png_structp, png_const_charp) {}

// One row as the PNG holds it: 8-bit channels as they are, floats as 16-bit
// levels, most significant byte first.
void pngRow(const ImageView& image, uint32_t y, std::vector<uint8_t>* bytes) {
    // clear keeps the capacity, so the buffer is reused from row to row without allocating again.
    bytes->clear();
    const uint8_t* row = rowOf(image, y);
    if (!isFloatType(image.pixelType)) {
        bytes->assign(row, row + rowBytesOf(image));
        return;
    }
    int channels = channelsOf(image.pixelType);
    for (uint32_t x = 0; x < image.width; ++x)
        for (int c = 0; c < channels; ++c) putU16BE(bytes, sampleTo16Bit(channelValue(image, row, x, c)));
}

// Kept apart from the row loop so that nothing the loop changes lives across
// the setjmp.
int pngWriteAll(png_structp png, png_infop info, ByteSink* sink, const ImageView& image) {
    // Indexed by the LWIMTYP_* value itself, so the order of the entries must follow those
    // constants. writeImagePng has already turned away types channelsOf does not know.
    static const int COLOUR[] = {0, PNG_COLOR_TYPE_GRAY, 0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB,
                                 PNG_COLOR_TYPE_RGB_ALPHA};
    std::vector<uint8_t> row;
    // Eight bytes a pixel covers the widest row, 16-bit RGB with six, so pngRow has no need to
    // reallocate after the setjmp.
    row.reserve(static_cast<size_t>(image.width) * 8);
    // Any libpng error below lands here a second time with a nonzero value. The row buffer is
    // declared before this point, so this return still destroys it.
    if (setjmp(png_jmpbuf(png))) return 0;
    png_set_write_fn(png, sink, pngWrite, pngFlush);
    png_set_IHDR(png, info, image.width, image.height, isFloatType(image.pixelType) ? 16 : 8,
                 COLOUR[image.pixelType], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < image.height; ++y) {
        pngRow(image, y, &row);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return 1;
}

// ---- TIFF -------------------------------------------------------------------------

struct TiffHandle {
    // Borrowed from the caller of writeImageTiff; nothing in the libtiff callbacks closes it.
    FILE* file;
    int failed;  // a write or seek was refused
};

// libtiff's error handler receives no handle of ours, so the message travels through this global.
// writeImageTiff clears it first and reads it after closing, which means one TIFF at a time.
std::string g_tiffMessage;

// Texts longer than 511 characters are cut, and a later message replaces an earlier one.
void tiffError(const char*, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    g_tiffMessage = text;
}

// TIFFClientOpen takes a read procedure whatever the mode. Reporting 0 bytes tells libtiff there
// is nothing to read back.
tsize_t tiffRead(thandle_t, tdata_t, tsize_t) { return 0; }

tsize_t tiffWrite(thandle_t handle, tdata_t data, tsize_t size) {
    TiffHandle* tiff = static_cast<TiffHandle*>(handle);
    size_t written = std::fwrite(data, 1, static_cast<size_t>(size), tiff->file);
    // The flag outlives this call, so a short write is still noticed when it happens inside
    // TIFFClose, which returns no status.
    if (written != static_cast<size_t>(size)) tiff->failed = 1;
    return static_cast<tsize_t>(written);
}

// 64-bit file positions on both systems (long is 32 bits on Windows).
int64_t filePosition(FILE* file) {
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return ftello(file);
#endif
}

// Returns 1 on success, the reverse of the C functions' 0, to match the other helpers here.
int moveFilePosition(FILE* file, int64_t offset, int whence) {
#if defined(_WIN32)
    return _fseeki64(file, offset, whence) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), whence) == 0;
#endif
}

// libtiff expects the new absolute position back, as from lseek, or -1 cast to toff_t on failure.
// The signed cast lets a negative relative offset survive the unsigned parameter.
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    TiffHandle* tiff = static_cast<TiffHandle*>(handle);
    if (!moveFilePosition(tiff->file, static_cast<int64_t>(offset), whence)) {
        tiff->failed = 1;
        return static_cast<toff_t>(-1);
    }
    return static_cast<toff_t>(filePosition(tiff->file));
}

int tiffClose(thandle_t) { return 0; }  // the caller closes the file and checks it

// Measures by seeking to the end and then back. The old position must be restored, since libtiff
// goes on writing from where it believes the file stands; a failed return therefore marks the
// whole file as failed.
toff_t tiffSize(thandle_t handle) {
    TiffHandle* tiff = static_cast<TiffHandle*>(handle);
    int64_t here = filePosition(tiff->file);
    if (here < 0 || !moveFilePosition(tiff->file, 0, SEEK_END)) return 0;
    int64_t size = filePosition(tiff->file);
    if (!moveFilePosition(tiff->file, here, SEEK_SET)) tiff->failed = 1;
    return size < 0 ? 0 : static_cast<toff_t>(size);
}

// 0 says that memory mapping is not available, so tiffUnmap has nothing to release.
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }

void tiffUnmap(thandle_t, tdata_t, toff_t) {}

int tiffSetFields(TIFF* tiff, const ImageView& image) {
    int channels = channelsOf(image.pixelType);
    int floats = isFloatType(image.pixelType);
    // The chain stops at the first tag libtiff refuses, and that 0 becomes the result.
    int ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height) &&
             TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels) &&
             TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, floats ? 32 : 8) &&
             TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT) &&
             TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) &&
             TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
             TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
             TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // RGB accounts for three samples, so the fourth has to be declared as an extra one.
    // Unassociated means that the colours are not premultiplied by the alpha.
    if (ok && channels == 4) {
        uint16_t alpha[1] = {EXTRASAMPLE_UNASSALPHA};
        ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, alpha);
    }
    // Has to come last: the default strip size is computed from the width, channels and sample
    // size set above.
    return ok && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
}

// ---- GeoTIFF ------------------------------------------------------------------------

enum : uint32_t {
    TAG_MODEL_PIXEL_SCALE = 33550,
    TAG_MODEL_TIEPOINT = 33922,
    TAG_GEO_KEY_DIRECTORY = 34735,
    TAG_GEO_ASCII_PARAMS = 34737,
    TAG_GDAL_METADATA = 42112,
};

// libtiff writes tags it knows only: GeoTIFF's and GDAL's, as GDAL's
// libgeotiff registers them.
char PIXEL_SCALE_NAME[] = "ModelPixelScaleTag", TIEPOINT_NAME[] = "ModelTiepointTag",
     KEY_DIRECTORY_NAME[] = "GeoKeyDirectoryTag", ASCII_PARAMS_NAME[] = "GeoASCIIParamsTag",
     GDAL_METADATA_NAME[] = "GDAL_METADATA";
// The -1 counts mean variable length. The 1 or 0 before each name says whether TIFFSetField is
// passed a count: the numeric tags take count and array, the ASCII tags just a terminated string.
// The calls in tiffSetGeoreference must match, because the arguments are variadic and go
// unchecked.
const TIFFFieldInfo GEOTIFF_FIELDS[] = {
    {TAG_MODEL_PIXEL_SCALE, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, PIXEL_SCALE_NAME},
    {TAG_MODEL_TIEPOINT, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, TIEPOINT_NAME},
    {TAG_GEO_KEY_DIRECTORY, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, KEY_DIRECTORY_NAME},
    {TAG_GEO_ASCII_PARAMS, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, ASCII_PARAMS_NAME},
    {TAG_GDAL_METADATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, GDAL_METADATA_NAME},
};

enum : uint16_t {
    KEY_MODEL_TYPE = 1024,
    KEY_RASTER_TYPE = 1025,
    KEY_GEOGRAPHIC_TYPE = 2048,
    KEY_PROJECTED_TYPE = 3072,
    KEY_PROJECTED_CITATION = 3073,
    USER_DEFINED = 32767,
};

// Repeats the same offset and scale for each channel, since GDAL keeps them by band: three
// channels give six items, with samples 0 to 2.
std::string levelItems(const ImageGeoreference& g, int channels) {
    std::string items;
    for (int c = 0; c < channels; ++c) {
        const std::string sample = std::to_string(c);
        items += "<Item name=\"OFFSET\" sample=\"" + sample + "\" role=\"offset\">" + doubleText(g.offset) + "</Item>";
        items += "<Item name=\"SCALE\" sample=\"" + sample + "\" role=\"scale\">" + doubleText(g.scale) + "</Item>";
    }
    return "<GDALMetadata>" + items + "</GDALMetadata>";
}

int tiffSetGeoreference(TIFF* tiff, const ImageView& image, const ImageGeoreference& g) {
    // Must run before the tags below are set, because libtiff refuses tags it does not know. The
    // registration belongs to this open TIFF, and 0 means success.
    if (TIFFMergeFieldInfo(tiff, GEOTIFF_FIELDS, sizeof GEOTIFF_FIELDS / sizeof GEOTIFF_FIELDS[0]) != 0) return 0;
    int ok = 1;
    if (g.placed) {
        // A north-up transform has a negative row step, while the tag wants a positive size. For
        // {500000, 10, 0, 4200000, 0, -10} the scale is 10, 10, 0, and the tiepoint ties pixel 0,
        // 0 to 500000, 4200000. The rotation terms 2 and 4 are not looked at.
        const double scale[3] = {g.transform[1], -g.transform[5], 0.0};
        const double tiepoint[6] = {0.0, 0.0, 0.0, g.transform[0], g.transform[3], 0.0};
        ok = TIFFSetField(tiff, TAG_MODEL_PIXEL_SCALE, 3, scale) && TIFFSetField(tiff, TAG_MODEL_TIEPOINT, 6, tiepoint);
    }
    std::vector<uint16_t> keys;
    std::string ascii;
    geoTiffKeys(g, &keys, &ascii);
    if (ok && !keys.empty()) ok = TIFFSetField(tiff, TAG_GEO_KEY_DIRECTORY, static_cast<int>(keys.size()), keys.data());
    if (ok && !ascii.empty()) ok = TIFFSetField(tiff, TAG_GEO_ASCII_PARAMS, ascii.c_str());
    // RGBA's alpha is no elevation: only the colour channels get levels.
    const int channels = channelsOf(image.pixelType) == 4 ? 3 : channelsOf(image.pixelType);
    if (ok && g.hasLevels) ok = TIFFSetField(tiff, TAG_GDAL_METADATA, levelItems(g, channels).c_str());
    return ok;
}

// ---- file variants ------------------------------------------------------------------

struct ImageJob {
    ImageFileFormat format;
    const ImageView* image;
};

// The adapter writeFileThrough calls with the ImageJob from writeImageFile. TIFF falls to the
// default and 0, because it has to seek and a sink cannot.
int writeImageThrough(ByteSink* sink, const void* data) {
    const ImageJob* job = static_cast<const ImageJob*>(data);
    switch (job->format) {
        case IMAGE_FILE_PNG: return writeImagePng(sink, *job->image);
        case IMAGE_FILE_PFM: return writeImagePfm(sink, *job->image);
        case IMAGE_FILE_PGM: return writeImagePgm(sink, *job->image);
        default: return 0;
    }
}

struct TiffJob {
    const ImageView* image;
    const ImageGeoreference* georeference;
};

// Unpacks the TiffJob for writeFileReplacing, which hands over a FILE* that libtiff can seek in.
int writeTiffTo(FILE* file, const void* data, std::string* reason) {
    const TiffJob* job = static_cast<const TiffJob*>(data);
    return writeImageTiff(file, *job->image, reason, job->georeference);
}

int writeTiffFile(const std::string& path, const ImageView& image, std::string* reason,
                  const ImageGeoreference* georeference) {
    // Holds pointers to the caller's objects, not copies, so it is good for the duration of the
    // call below.
    const TiffJob job{&image, georeference};
    return writeFileReplacing(path, writeTiffTo, &job, reason);
}

}  // namespace

const std::vector<ImageFileFormatInfo>& imageFileFormats() {
    // Built once and kept for the program's life, so pointers from imageFileFormatInfo stay valid.
    // The row order is also the order in which endings appear in messages.
    static const std::vector<ImageFileFormatInfo> formats = {
        {IMAGE_FILE_TIFF, {".tif", ".tiff"}, 1, 1.0, nullptr, 1},
        {IMAGE_FILE_PNG, {".png", nullptr}, 1, 65535.0, ".pgw", 2},
        {IMAGE_FILE_PFM, {".pfm", nullptr}, 1, 1.0, ".wld", 0},
        {IMAGE_FILE_PGM, {".pgm", nullptr}, 0, 65535.0, ".wld", 0},
    };
    return formats;
}

const ImageFileFormatInfo* imageFileFormatInfo(ImageFileFormat format) {
    for (const ImageFileFormatInfo& row : imageFileFormats())
        if (row.format == format) return &row;
    // Reached for IMAGE_FILE_NONE, which has no row; imageFormatHolds turns it into a reason.
    return nullptr;
}

// The table's endings are lower case, so the path's ending is lowered before comparing. The null
// second ending of most rows is skipped.
ImageFileFormat imageFileFormatFor(const std::string& path) {
    const std::string ending = lowerEnding(path);
    for (const ImageFileFormatInfo& row : imageFileFormats())
        for (const char* own : row.endings)
            if (own && ending == own) return row.format;
    return IMAGE_FILE_NONE;
}

namespace {

// "a, b ... or z", or joined by `separator`.
std::string listOfEndings(const std::vector<std::string>& endings, const char* separator) {
    std::string text;
    for (size_t i = 0; i < endings.size(); ++i) {
        // Without a separator the last item is joined by " or ": the five endings of the table
        // give ".tif, .tiff, .png, .pfm or .pgm".
        if (i > 0) text += separator ? separator : i + 1 == endings.size() ? " or " : ", ";
        text += endings[i];
    }
    return text;
}

}  // namespace

std::string imageFileEndings(const char* separator) {
    std::vector<std::string> endings;
    for (const ImageFileFormatInfo& row : imageFileFormats())
        for (const char* own : row.endings)
            if (own) endings.push_back(own);
    return listOfEndings(endings, separator);
}

const char* defaultImageEnding(int floats) {
    // Translates the flag to the table's numbering, 1 for float and 2 for 8-bit: floats give
    // ".tif", 8-bit types ".png".
    for (const ImageFileFormatInfo& row : imageFileFormats())
        if (row.defaultFor == (floats ? 1 : 2)) return row.endings[0];
    return ".tif";
}

// The reason is written on refusal alone; on success the caller's string is left as it was.
int imageFormatHolds(ImageFileFormat format, int pixelType, std::string* reason) {
    if (channelsOf(pixelType) == 0) {
        *reason = "pixel type " + std::to_string(pixelType) + " is unknown";
        return 0;
    }
    const ImageFileFormatInfo* row = imageFileFormatInfo(format);
    if (!row) {
        *reason = "no image format for this ending";
        return 0;
    }
    // Refuses RGB float and RGBA for PGM. The alternatives are gathered from the table, so a new
    // colour format shows up in the message by itself: ".tif, .png or .pfm".
    if (!row->holdsColour && channelsOf(pixelType) != 1) {
        std::vector<std::string> colour;
        for (const ImageFileFormatInfo& other : imageFileFormats())
            if (other.holdsColour) colour.push_back(other.endings[0]);
        *reason = "a grey map cannot hold colour pixels (import as grey, or write " + listOfEndings(colour, nullptr) + ")";
        return 0;
    }
    return 1;
}

uint16_t sampleTo16Bit(float value) {
    if (!(value > 0.0f)) return 0;  // also not a number
    if (value >= 1.0f) return 65535;
    // Adding 0.5 before the cast rounds to nearest: 0.5 gives 32767.5 + 0.5 = 32768. The largest
    // float below 1 reaches about 65535.496, so the cast cannot overflow.
    return static_cast<uint16_t>(static_cast<double>(value) * 65535.0 + 0.5);
}

int writeImagePng(ByteSink* sink, const ImageView& image) {
    // libpng treats a zero size, or one beyond 31 bits, as an error, so these are refused before
    // anything is allocated or written.
    if (channelsOf(image.pixelType) == 0 || image.width == 0 || image.height == 0 || image.width > PNG_UINT_31_MAX ||
        image.height > PNG_UINT_31_MAX)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return 0;
    png_infop info = png_create_info_struct(png);
    int written = info ? pngWriteAll(png, info, sink, image) : 0;
    // Reached on success and failure alike, since pngWriteAll catches libpng's jumps. A null info
    // is accepted.
    png_destroy_write_struct(&png, &info);
    return written;
}

int writeImagePfm(ByteSink* sink, const ImageView& image) {
    int channels = channelsOf(image.pixelType);
    if (channels == 0) return 0;
    // RGBA is written as three channels: the loop stops before the alpha, while channelValue still
    // steps by the image's four.
    int fileChannels = channels == 1 ? 1 : 3;
    // A negative scale says little-endian.
    std::string header = std::string(fileChannels == 1 ? "Pf" : "PF") + "\n" + std::to_string(image.width) + " " +
                         std::to_string(image.height) + "\n-1.0\n";
    if (!sinkText(sink, header)) return 0;
    std::vector<uint8_t> bytes;
    // Testing before the decrement lets an unsigned counter reach row 0: a height of 3 visits 2,
    // 1, 0, and a height of 0 visits none.
    for (uint32_t y = image.height; y-- > 0;) {  // the format stores the bottom row first
        const uint8_t* row = rowOf(image, y);
        bytes.clear();
        for (uint32_t x = 0; x < image.width; ++x)
            for (int c = 0; c < fileChannels; ++c) putF32LE(&bytes, channelValue(image, row, x, c));
        if (!sinkBytes(sink, bytes.data(), bytes.size())) return 0;
    }
    return 1;
}

int writeImagePgm(ByteSink* sink, const ImageView& image) {
    std::string reason;
    // Checked before the header goes out, so a colour image leaves no bytes in the sink.
    if (!imageFormatHolds(IMAGE_FILE_PGM, image.pixelType, &reason)) return 0;
    // The maximum in the header fixes the sample size for readers: 255 means one byte, 65535 two
    // bytes with the most significant first. It must agree with the branch in the loop.
    int wide = isFloatType(image.pixelType);
    std::string header = "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n" +
                         (wide ? "65535" : "255") + "\n";
    if (!sinkText(sink, header)) return 0;
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = rowOf(image, y);
        bytes.clear();
        if (!wide) {
            // One grey channel of one byte makes the row exactly width bytes.
            bytes.assign(row, row + image.width);
        } else {
            for (uint32_t x = 0; x < image.width; ++x) putU16BE(&bytes, sampleTo16Bit(channelValue(image, row, x, 0)));
        }
        if (!sinkBytes(sink, bytes.data(), bytes.size())) return 0;
    }
    return 1;
}

void geoTiffKeys(const ImageGeoreference& g, std::vector<uint16_t>* keys, std::string* ascii) {
    keys->clear();
    ascii->clear();
    // A map that is placed but has no system still goes on and gets the raster type key; with
    // neither, both outputs stay empty and no key tags are set.
    if (g.systemKind == 0 && !g.placed) return;
    struct Key {
        // With location 0 the value stands in the entry itself. Otherwise location names the tag
        // holding it, count is its length and value the offset into that tag.
        uint16_t id, location, count, value;
    };
    std::vector<Key> entries;
    const int geographic = g.systemKind == 1;
    entries.push_back({KEY_RASTER_TYPE, 0, 1, 1});  // pixel is area: the transform gives the cells' corners
    // Codes from 32767 up are left out, since that value means user-defined. Geographic EPSG 4326
    // ends as {1, 1, 0, 3}, {1024, 0, 1, 2}, {1025, 0, 1, 1}, {2048, 0, 1, 4326}.
    if (g.systemKind != 0 && g.epsg > 0 && g.epsg < USER_DEFINED) {
        entries.push_back({KEY_MODEL_TYPE, 0, 1, static_cast<uint16_t>(geographic ? 2 : 1)});
        entries.push_back({geographic ? KEY_GEOGRAPHIC_TYPE : KEY_PROJECTED_TYPE, 0, 1, static_cast<uint16_t>(g.epsg)});
    } else if (g.systemKind != 0 && !g.wkt.empty() && g.wkt.size() < 60000) {
        // A system without a code, as GDAL writes it (GEOTIFF_KEYS_FLAVOR=
        // ESRI_PE) and reads it back: a user-defined model whose projected
        // citation holds the WKT. Readers that know only codes see a map
        // without a system.
        *ascii = "ESRI PE String = " + g.wkt + "|";
        entries.push_back({KEY_MODEL_TYPE, 0, 1, USER_DEFINED});
        // The projected key is used for a geographic system too, because the citation that carries
        // the WKT belongs to it.
        entries.push_back({KEY_PROJECTED_TYPE, 0, 1, USER_DEFINED});
        // The count includes the closing "|". Under the WKT limit of 60000 it is at most 59999 +
        // 18 = 60017, which fits 16 bits.
        entries.push_back({KEY_PROJECTED_CITATION, TAG_GEO_ASCII_PARAMS & 0xFFFF, static_cast<uint16_t>(ascii->size()), 0});
    }
    // Keys in ascending order, as the standard asks.
    std::sort(entries.begin(), entries.end(), [](const Key& a, const Key& b) { return a.id < b.id; });
    *keys = {1, 1, 0, static_cast<uint16_t>(entries.size())};
    // Each key adds four numbers after the four of the header, whose last one is the key count.
    for (const Key& e : entries) keys->insert(keys->end(), {e.id, e.location, e.count, e.value});
}

int writeImageTiff(FILE* file, const ImageView& image, std::string* reason, const ImageGeoreference* georeference) {
    if (channelsOf(image.pixelType) == 0 || image.width == 0 || image.height == 0) {
        *reason = "no pixels to write";
        return 0;
    }
    // libtiff keeps this address and calls back through it until TIFFClose, so it must outlive the
    // TIFF.
    TiffHandle handle{file, 0};
    g_tiffMessage.clear();
    // Both handlers are global to libtiff and stay installed after this function returns. The null
    // one silences warnings.
    TIFFSetErrorHandler(tiffError);
    TIFFSetWarningHandler(nullptr);
    // Mode "w" writes in this machine's byte order, which is why float rows can be copied below
    // without conversion. The name serves libtiff's messages and opens nothing.
    TIFF* tiff = TIFFClientOpen("output", "w", &handle, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                                tiffUnmap);
    int ok = tiff != nullptr && tiffSetFields(tiff, image);
    // The geographic tags go in before the first scanline, while the directory is still being
    // described.
    if (ok && georeference) ok = tiffSetGeoreference(tiff, image, *georeference);
    std::vector<uint8_t> row(rowBytesOf(image));
    for (uint32_t y = 0; ok && y < image.height; ++y) {
        // TIFFWriteScanline takes a writable buffer and may change it, so it gets a copy and the
        // caller's pixels stay as they are.
        std::memcpy(row.data(), rowOf(image, y), row.size());
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
    // Flushing here brings late errors out as a result, which TIFFClose could not return.
    ok = ok && TIFFFlush(tiff) == 1;
    // Also runs after a failure, to free libtiff's state. It can still write, so handle.failed is
    // examined afterwards.
    if (tiff) TIFFClose(tiff);
    if (ok && !handle.failed) return 1;
    *reason = handle.failed ? std::string("cannot be written: ") + std::strerror(errno)
                            : "cannot be written: " + (g_tiffMessage.empty() ? std::string("libtiff failed") : g_tiffMessage);
    return 0;
}

int writeImageFile(const std::string& path, ImageFileFormat format, const ImageView& image, std::string* reason,
                   const ImageGeoreference* georeference) {
    // Comes before any path is opened, so an unsuitable pixel type or unknown ending does not
    // touch the file system.
    if (!imageFormatHolds(format, image.pixelType, reason)) return 0;
    if (format == IMAGE_FILE_TIFF) return writeTiffFile(path, image, reason, georeference);
    // The georeference is not passed on here: these three formats have no place for it in the
    // file.
    ImageJob job{format, &image};
    return writeFileThrough(path, writeImageThrough, &job, reason);
}
