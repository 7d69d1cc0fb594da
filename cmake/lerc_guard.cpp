// The LERC entry points libtiff calls when it reads, with every exception
// stopped here. LERC is C++ and reports running out of memory by throwing;
// libtiff and the module are C and exception-free code, and an exception
// crossing them would end the host application. The library's own functions
// are compiled under other names (…_unguarded, see the deps scripts), so
// libtiff's calls land here and a throw becomes LERC's own failure code.
#include "Lerc_c_api.h"

extern "C" {
lerc_status lerc_getBlobInfo_unguarded(const unsigned char* blob, unsigned int blobSize, unsigned int* info,
                                       double* ranges, int infoSize, int rangesSize);
lerc_status lerc_decode_unguarded(const unsigned char* blob, unsigned int blobSize, int masks, unsigned char* valid,
                                  int depth, int columns, int rows, int bands, unsigned int dataType, void* data);
}

namespace {
const lerc_status LERC_FAILED = 1;  // ErrCode::Failed
}

extern "C" lerc_status lerc_getBlobInfo(const unsigned char* blob, unsigned int blobSize, unsigned int* info,
                                        double* ranges, int infoSize, int rangesSize) {
    try {
        return lerc_getBlobInfo_unguarded(blob, blobSize, info, ranges, infoSize, rangesSize);
    } catch (...) {
        return LERC_FAILED;
    }
}

extern "C" lerc_status lerc_decode(const unsigned char* blob, unsigned int blobSize, int masks, unsigned char* valid,
                                   int depth, int columns, int rows, int bands, unsigned int dataType, void* data) {
    try {
        return lerc_decode_unguarded(blob, blobSize, masks, valid, depth, columns, rows, bands, dataType, data);
    } catch (...) {
        return LERC_FAILED;
    }
}
