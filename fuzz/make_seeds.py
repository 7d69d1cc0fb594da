#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Small maps made here for every format and variant the readers know, plus
cut-down pieces of the real files in ../shared/fixtures when that folder is
present: their headers and labels with the dimensions rewritten to a few
samples, followed by a handful of their samples (a few hundred bytes to 2 KB
each; no fixture is copied whole). Each seed starts with the knob bytes that
its target takes first (see the target's header comment).

Run from anywhere: python3 fuzz/make_seeds.py
"""
import os
import re
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "shared", "fixtures")


def knobs(grid_type=2, grid_budget=200, adaptive_budget=50, max_error=3):
    return bytes([grid_type]) + struct.pack("<HH", grid_budget, adaptive_budget) + bytes([max_error])


def companions(header, prj=b""):
    return struct.pack("<H", len(header)) + header + struct.pack("<H", len(prj)) + prj


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def fixture(*parts):
    path = os.path.join(FIXTURES, *parts)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def set_key(text, key, value):
    """Rewrites the value of a KEY line (any case, any spacing)."""
    return re.sub(rb"(?im)^(\s*" + key + rb"\s*=?\s*)\S+", lambda m: m.group(1) + value, text, count=1)


# ---- simple rasters: choice byte (ending r32/ter/hgt/pgm, +4 for a latitude name)
def terragen(w, h, heights, scal=True, extra=b""):
    body = b"TERRAGENTERRAIN "
    body += b"SIZE" + struct.pack("<HH", max(w, h) - 1, 0)
    body += b"XPTS" + struct.pack("<HH", w, 0) + b"YPTS" + struct.pack("<HH", h, 0)
    if scal:
        body += b"SCAL" + struct.pack("<fff", 30.0, 30.0, 1.0)
    body += extra + b"ALTW" + struct.pack("<hh", 80, 100)
    body += b"".join(struct.pack("<h", v) for v in heights)
    return body + b"EOF "


def simple_seeds():
    t = "simple_raster"
    write(t, "r32_3x3", bytes([0]) + knobs() + b"".join(struct.pack("<f", i / 8) for i in range(9)))
    write(t, "r32_4x4_nan", bytes([0]) + knobs(0, 5) + b"".join(struct.pack("<f", v) for v in
          [0, 1, 0.5, float("nan"), 2, -1, 0.25, 0.75, 1, 1, 0, 0, 0.1, 0.2, 0.3, float("inf")]))
    write(t, "ter_scal_5x4", bytes([1]) + knobs() + terragen(5, 4, range(-10, 10)))
    write(t, "ter_size_only", bytes([1]) + knobs(1) + b"TERRAGENTERRAIN SIZE" + struct.pack("<HH", 2, 0)
          + b"ALTW" + struct.pack("<hh", 65535 // 2, 0) + b"".join(struct.pack("<h", v * 300) for v in range(9)))
    write(t, "ter_crea", bytes([1]) + knobs() + terragen(3, 3, [5] * 9, scal=False, extra=b"CRAD" + struct.pack("<f", 6370.0)))
    hgt = [100, 120, -32768, 90, 80, 70, 60, 200, 150]
    write(t, "hgt_3x3_latitude", bytes([2 | 4]) + knobs() + b"".join(struct.pack(">h", v) for v in hgt))
    write(t, "hgt_3x3_plain", bytes([2]) + knobs(0, 1) + b"".join(struct.pack(">h", v) for v in hgt))
    write(t, "hgt_all_void", bytes([2]) + knobs() + struct.pack(">h", -32768) * 16)
    write(t, "pgm_p2", bytes([3]) + knobs() + b"P2\n# made by hand\n4 3\n255\n0 10 20 30\n40 50 60 70\n80 90 255 1\n")
    write(t, "pgm_p5_8bit", bytes([3]) + knobs(1) + b"P5 3 2 255\n" + bytes([0, 128, 255, 7, 8, 9]))
    write(t, "pgm_p5_16bit", bytes([3]) + knobs(2) + b"P5\n2 2\n1000\n" + struct.pack(">HHHH", 0, 500, 1000, 999))
    write(t, "pgm_flat", bytes([3]) + knobs() + b"P2 2 2 15 7 7 7 7")
    lux = fixture("pgm", "luxembourg_elev_p2_8bit.pgm")
    if lux:
        # The real header and the first 40 numbers, as an 8 x 5 map.
        lines = lux.split(b"\n")
        header = [l for l in lines[:4] if l.startswith(b"#") or l.startswith(b"P")]
        numbers = b" ".join(lux.split(b"\n", 4)[-1].split()[:40])
        write(t, "pgm_p2_luxembourg_cut", bytes([3]) + knobs() + b"\n".join(header) + b"\n8 5\n255\n" + numbers + b"\n")
    ter = fixture("ter", "st_helens_pre_runout_79x122.ter")
    if ter:
        # The real chunks with the point counts cut to 6 x 4 and the first 24 heights.
        altw = ter.index(b"ALTW")
        head = bytearray(ter[:altw + 8])
        for tag, value in ((b"XPTS", 6), (b"YPTS", 4), (b"SIZE", 5)):
            i = head.find(tag)
            if i >= 0:
                head[i + 4:i + 6] = struct.pack("<H", value)
        write(t, "ter_st_helens_cut", bytes([1]) + knobs() + bytes(head) + ter[altw + 8:altw + 8 + 48])


# ---- ESRI grids: choice byte (asc/bil/flt)
def esri_seeds():
    t = "esri_grid"
    asc = b"ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n1 2 3 4\n5 -9999 7 8\n9 10 11 12\n"
    write(t, "asc_4x3", bytes([0]) + knobs() + asc)
    write(t, "asc_crlf_center", bytes([0]) + knobs(1) + b"NCOLS 3\r\nNROWS 2\r\nXLLCENTER 5\r\nYLLCENTER 5\r\nCELLSIZE 0.5 \r\nNODATA_VALUE -3.4028234663852886e+38\r\n1.5 2.5 nan\r\n-3.4028234663852886e+38 4e2 1e3\r\n")
    write(t, "asc_no_nodata", bytes([0]) + knobs(0) + b"ncols 2\nnrows 2\nxllcorner 1\nyllcorner 1\ncellsize 1\n0 1\n2 3\n")
    write(t, "asc_hole", bytes([0]) + knobs() + b"ncols 5\nnrows 5\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value 0\n"
          + b"1 1 1 1 1\n1 0 0 0 1\n1 0 9 0 1\n1 0 0 0 1\n1 1 1 1 1\n")
    bil_hdr = b"BYTEORDER M\nLAYOUT BIL\nNROWS 3\nNCOLS 4\nNBANDS 1\nNBITS 16\nNODATA -9999\nXDIM 0.000833\nYDIM 0.000833\n"
    write(t, "bil_int16_be", bytes([1]) + knobs() + companions(bil_hdr) + b"".join(struct.pack(">h", v) for v in [1, 2, 3, 4, 5, -9999, 7, 8, 9, 10, 11, 12]))
    write(t, "bil_int32_le_prj", bytes([1]) + knobs() + companions(bil_hdr.replace(b"NBITS 16", b"NBITS 32").replace(b"BYTEORDER M", b"BYTEORDER I"),
          b'PROJCS["UTM 13N",GEOGCS["WGS 84"],UNIT["metre",1]]') + b"".join(struct.pack("<i", v * 1000) for v in range(12)))
    write(t, "bil_uint8", bytes([1]) + knobs(1) + companions(b"nrows 2\nncols 3\nnbits 8\n") + bytes([0, 50, 255, 3, 2, 1]))
    write(t, "bil_float", bytes([1]) + knobs() + companions(b"NROWS 2\nNCOLS 2\nNBITS 32\nPIXELTYPE FLOAT\nBYTEORDER I\n", b'GEOGCS["WGS 84"]')
          + b"".join(struct.pack("<f", v) for v in [1.5, -2.5, float("nan"), 100]))
    flt_hdr = b"ncols 3\nnrows 3\nxllcorner 0\nyllcorner 45\ncellsize 0.001\nNODATA_value -9999\nbyteorder LSBFIRST\n"
    write(t, "flt_lsb", bytes([2]) + knobs() + companions(flt_hdr) + b"".join(struct.pack("<f", v) for v in [1, 2, 3, -9999, 5, 6, 7, 8, 9]))
    write(t, "flt_msb_feet", bytes([2]) + knobs(0) + companions(flt_hdr.replace(b"LSBFIRST", b"MSBFIRST"),
          b'PROJCS["NAD83 / feet",GEOGCS["NAD83"],UNIT["Foot_US",0.3048006096012192]]') + b"".join(struct.pack(">f", v) for v in range(9)))
    hugo = fixture("asc", "hugo_site.asc")
    if hugo:
        # The real header with 8 x 4 dimensions, then 32 numbers from the map's middle.
        lines = hugo.split(b"\n")
        head = b"\n".join(lines[:6]) + b"\n"
        head = set_key(head, b"ncols", b"8")
        head = set_key(head, b"nrows", b"4")
        numbers = b" ".join(b" ".join(lines[30:34]).split()[20:52])
        write(t, "asc_hugo_cut", bytes([0]) + knobs() + head + numbers + b"\n")
    hdr = fixture("bil", "olinda_dem_uint8.hdr")
    data = fixture("bil", "olinda_dem_uint8.bil")
    if hdr and data:
        hdr = set_key(set_key(set_key(set_key(hdr, b"NROWS", b"4"), b"NCOLS", b"6"), b"BANDROWBYTES", b"6"), b"TOTALROWBYTES", b"6")
        write(t, "bil_olinda_cut", bytes([1]) + knobs() + companions(hdr) + b"".join(data[111 * (50 + r) + 50:111 * (50 + r) + 56] for r in range(4)))
    hdr = fixture("flt", "kauai_n22w160_crop.hdr")
    data = fixture("flt", "kauai_n22w160_crop.flt")
    if hdr and data:
        hdr = set_key(set_key(hdr, b"ncols", b"5"), b"nrows", b"3")
        write(t, "flt_kauai_cut", bytes([2]) + knobs() + companions(hdr) + b"".join(data[4 * (461 * (100 + r) + 40):4 * (461 * (100 + r) + 45)] for r in range(3)))


# ---- PDS images
def pds_label(lines, record_bytes):
    text = b"".join(l + b"\r\n" for l in lines)
    return text + b" " * (-len(text) % record_bytes)


def pds_seeds():
    t = "pds"
    values = [1.0, 2.0, 3.0, 4.0, -1.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 0.5]
    label = pds_label([b"PDS_VERSION_ID = PDS3", b"RECORD_TYPE = FIXED_LENGTH", b"RECORD_BYTES = 16", b"^IMAGE = XXX",
                       b"OBJECT = IMAGE", b"  LINES = 3", b"  LINE_SAMPLES = 4", b"  SAMPLE_TYPE = PC_REAL", b"  SAMPLE_BITS = 32",
                       b"  SCALING_FACTOR = 0.5", b"  OFFSET = 100", b"  MISSING_CONSTANT = 16#FF7FFFFB#", b"END_OBJECT = IMAGE",
                       b"OBJECT = IMAGE_MAP_PROJECTION", b"  MAP_SCALE = 0.463 <KM/PIXEL>", b"END_OBJECT = IMAGE_MAP_PROJECTION", b"END"], 16)
    label = label.replace(b"^IMAGE = XXX", b"^IMAGE = %3d" % (len(label) // 16 + 1))
    data = [struct.pack("<f", v) for v in values]
    data[5] = bytes.fromhex("FBFF7FFF")
    write(t, "pc_real_records", knobs() + label + b"".join(data))
    lines = [b"pds_version_id = pds3", b"/* a comment line */", b"^IMAGE = 513 <BYTES>", b"LINES = 2 /* rows */", b"LINE_SAMPLES = 3",
             b"SAMPLE_TYPE = IEEE_REAL", b"MAP_SCALE = 100.0 <METERS/PIXEL>", b"LINE_PROJECTION_OFFSET = 2880.5", b"END_GROUP = X", b"END"]
    text = b"\n".join(lines) + b"\n"
    write(t, "ieee_real_bytes", knobs(1) + text + b" " * (512 - len(text)) + b"".join(struct.pack(">f", v) for v in values[:6]))
    label = pds_label([b"PDS_VERSION_ID = PDS3", b"RECORD_BYTES = 256", b"^IMAGE = 2", b"LINES = 2", b"LINE_SAMPLES = 3",
                       b"SAMPLE_TYPE = MSB_INTEGER", b"SAMPLE_BITS = 16", b"END"], 256)
    write(t, "msb_integer_16", knobs() + label + b"".join(struct.pack(">h", v) for v in [1, -2, 300, 4, 5, 6]))
    lines = [b"PDS_VERSION_ID = PDS3", b"^IMAGE = 129 <BYTES>", b"LINES = 2", b"LINE_SAMPLES = 2",
             b"SAMPLE_TYPE = LSB_UNSIGNED_INTEGER", b"SAMPLE_BITS = 8", b"END"]
    text = b"\n".join(lines) + b"\n"
    write(t, "lsb_unsigned_8", knobs(0) + text + b" " * (128 - len(text)) + bytes([0, 9, 200, 255]))
    kauai = fixture("img", "kauai_n22w160_crop.img")
    if kauai:
        # The real label (RECORD_BYTES 1844, ^IMAGE 2) with 3 x 4 samples.
        end = kauai.index(b"\nEND\r") if b"\nEND\r" in kauai else kauai.index(b"\nEND\n")
        label = kauai[:end + 5]
        label = set_key(set_key(label, b"LINES", b"3"), b"LINE_SAMPLES", b"4")
        label = label + b" " * (1844 - len(label))
        samples = b"".join(kauai[1844 + 1844 * (r + 100) + 160:1844 + 1844 * (r + 100) + 176] for r in range(3))
        write(t, "kauai_label_cut", knobs() + label[:1844] + samples)


# ---- USGS DEM
def usgs_header(columns, unit=2, res=(30.0, 30.0, 1.0), latitude=39.75):
    a = bytearray(b" " * 1024)
    a[0:40] = b"MADE BY HAND 7.5 MINUTE DEM".ljust(40)
    corner = b"%24.15E%24.15E" % (-79.5, latitude)
    a[110:110 + len(corner)] = corner.replace(b"E", b"D")
    a[529:535] = b"%6d" % unit
    fields = b"".join((b"%12.6E" % r).replace(b"E", b"D") for r in res)
    a[816:816 + 36] = fields
    a[853:865] = b"%6d%6d" % (1, columns)
    return bytes(a)


def usgs_profile(column, start_y, elevations, glue=False):
    head = b"%6d%6d%6d%6d" % (1, column, len(elevations), 1)
    head += b"".join(b"%24.15E" % v for v in (0.0, start_y, 0.0, min(elevations), max(elevations))).replace(b"E", b"D")
    sep = b"" if glue else b" "
    body = sep.join(b"%6d" % e for e in elevations)
    return head + body + b"\n"


def usgs_seeds():
    t = "usgs_dem"
    write(t, "three_profiles", knobs() + usgs_header(3) + usgs_profile(1, 1000, [10, 11, 12]) +
          usgs_profile(2, 1030, [13, -32767, 15]) + usgs_profile(3, 1000, [16, 17, 18]))
    write(t, "feet_glued_voids", knobs(1) + usgs_header(2, unit=1) + usgs_profile(1, 0, [-32767, -32767, 5], glue=True) +
          usgs_profile(2, 45, [1, 2, 3, 4]))
    write(t, "arcseconds", knobs(0) + usgs_header(2, unit=3, res=(3.0, 3.0, 1.0)) + usgs_profile(1, 0, [100, 200]) +
          usgs_profile(2, 3, [150, 250]))
    write(t, "radians_fractional", knobs() + usgs_header(2, unit=0) + usgs_profile(1, 10, [1, 2]) + usgs_profile(2, 46, [3, 4]))
    real = fixture("dem", "39079G6_truncated.dem")
    if real:
        # The real type A record with its column count cut to 1, then one profile of 8 of its first elevations.
        a = bytearray(real[:1024])
        a[853:865] = b"%6d%6d" % (1, 1)
        numbers = real[1024:].split()
        elevations = [int(float(n.replace(b"D", b"E"))) for n in numbers[9:17]]
        write(t, "brownfield_cut", knobs() + bytes(a) + usgs_profile(1, 4412130.0, elevations))


# ---- Vista DEM
def vista(width, rows, name=b"Vista DEM File"):
    head = bytearray(2048)
    head[0:40] = name.ljust(40)
    head[138:140] = struct.pack(">H", width)
    head[142:144] = struct.pack(">H", len(rows))
    return bytes(head) + b"".join(struct.pack(">H", len(r)) + r for r in rows)


def vista_seeds():
    t = "vista_dem"
    row4 = bytes.fromhex("060064" "01fe800190")
    row5 = bytes.fromhex("010007fd00")
    write(t, "four_columns", knobs() + vista(4, [row4, row4, bytes.fromhex("0600c8" "7f81807fff")]))
    write(t, "five_flat", knobs(1) + vista(5, [row5, row5]))
    write(t, "nul_padded_wrap", knobs() + vista(2, [bytes.fromhex("02" "7fff01"), bytes.fromhex("02" "ff38ff")],
                                                 name=b"Vista DEM File".ljust(20, b"\0")))
    write(t, "long_repeat", knobs(0, 100) + vista(40, [bytes.fromhex("0100" "00") + bytes.fromhex("d9" "02")] * 3))


# ---- activations: activation, ending, behaviour, version, refusals, monitor, answers, file
ENDINGS = ["dem", "r32", "ter", "bil", "hgt", "pgm", "asc", "flt", "img", "txt"]


def activation(image, ending, body, behaviour=0, refuse_point=0, refuse_polygon=0, answers=b"", latitude=False,
               monitor=False, abort_at=0):
    head = bytes([1 if image else 0, ENDINGS.index(ending) | (0x80 if latitude else 0), behaviour, 0])
    head += struct.pack("<HH", refuse_point, refuse_polygon)
    head += bytes([(1 if monitor else 0) | (abort_at << 1)])
    return head + answers.ljust(64, b"\0")[:64] + body


def activation_seeds():
    t = "activations"
    hgt = b"".join(struct.pack(">h", v) for v in [100, 120, -32768, 90, 80, 70, 60, 200, 150])
    asc = b"ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n1 2 3 4\n5 -9999 7 8\n9 10 11 12\n"
    pgm = b"P2\n5 4\n255\n" + b" ".join(b"%d" % (i * 13 % 256) for i in range(20)) + b"\n"
    # Object imports: confirmed as proposed, each mesh type chosen, the scale choice, refusals.
    write(t, "object_hgt_as_proposed", activation(False, "hgt", hgt, latitude=True))
    # Controls in order: sizes variant has Size X, Size Z, Min, Max, Scale, Mesh type, Max error, Density.
    adaptive = bytes([0, 0, 0, 0, 1 | (2 << 1), 1 | (3 << 1), 1 | (0 << 2), 1 | (3 << 2)])
    write(t, "object_hgt_adaptive_scaled", activation(False, "hgt", hgt, answers=adaptive, latitude=True))
    write(t, "object_asc_point_grid", activation(False, "asc", asc, answers=bytes([0, 0, 0, 0, 1, 1 | (0 << 1), 0, 1 | (4 << 2)])))
    write(t, "object_pgm_typed_sizes", activation(False, "pgm", pgm, answers=bytes([2]) + struct.pack("<f", 1000.0) + bytes([2]) + struct.pack("<f", -5.0) + bytes([1 | (5 << 2), 0, 1 | (1 << 1)])))
    write(t, "object_refuse_point", activation(False, "pgm", pgm, refuse_point=7))
    write(t, "object_refuse_polygon", activation(False, "pgm", pgm, refuse_polygon=3))
    write(t, "object_cancel", activation(False, "asc", asc, behaviour=1))
    write(t, "object_no_panel", activation(False, "asc", asc, behaviour=2))
    write(t, "object_unknown_ending", activation(False, "txt", asc))
    write(t, "object_bil", activation(False, "bil", companions(b"NROWS 2\nNCOLS 3\nNBITS 16\nBYTEORDER I\n") + struct.pack("<6h", 1, 2, 3, 4, 5, 6)))
    # Image imports: each pixel type, cancel, a host whose begin gives no protocol.
    for item in range(4):
        write(t, "image_pgm_item%d" % item, activation(True, "pgm", pgm, answers=bytes([1 | (item << 1)])))
    write(t, "image_hgt_void", activation(True, "hgt", hgt, answers=bytes([1 | (3 << 1)])))
    write(t, "image_cancel", activation(True, "asc", asc, behaviour=1))
    write(t, "image_no_protocol", activation(True, "asc", asc, behaviour=4, answers=bytes([1 | (1 << 1)])))
    # With the host's monitor: whole imports, and the user aborting at a step.
    write(t, "object_monitor", activation(False, "hgt", hgt, answers=adaptive, latitude=True, monitor=True))
    write(t, "object_monitor_abort", activation(False, "hgt", hgt, answers=adaptive, latitude=True, monitor=True,
                                                abort_at=3))
    write(t, "image_monitor_abort", activation(True, "pgm", pgm, answers=bytes([1 | (2 << 1)]), monitor=True,
                                               abort_at=3))
    write(t, "image_flt", activation(True, "flt", companions(b"ncols 2\nnrows 2\ncellsize 1\nbyteorder LSBFIRST\n") + struct.pack("<4f", 1, 2, 3, 4)))


def hgt_archive_seeds():
    import gzip
    import io
    import zipfile
    t = "hgt_archive"
    tile = struct.pack(">9h", 100, 200, 300, 400, -32768, 600, 700, 800, 900)

    def zipped(members, method=zipfile.ZIP_DEFLATED):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", method) as z:
            for name, data in members:
                z.writestr(zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0)), data, compress_type=method)
        return out.getvalue()

    def gzipped(data, name=None):
        out = io.BytesIO()
        with gzip.GzipFile(filename=name or "", mode="wb", fileobj=out, mtime=0) as g:
            g.write(data)
        return out.getvalue()

    # The choice byte: bit 0 gz, bit 1 a tile name in the archive's name.
    write(t, "zip_deflated", bytes([2]) + knobs() + zipped([("N45W122.hgt", tile)]))
    write(t, "zip_stored", bytes([0]) + knobs() + zipped([("N45W122.hgt", tile)], zipfile.ZIP_STORED))
    write(t, "zip_two_members", bytes([2]) + knobs() + zipped([("N45W122.hgt", tile), ("readme.txt", b"x")]))
    write(t, "gz_named", bytes([1]) + knobs() + gzipped(tile, "N45W122.hgt"))
    write(t, "gz_unnamed", bytes([3]) + knobs() + gzipped(tile))
    write(t, "gz_two_members", bytes([3]) + knobs() + gzipped(tile) + gzipped(tile))


# ---- virtual rasters: knobs, then the source grid src.asc after its 16-bit length, then the .vrt
def vrt_seeds():
    t = "vrt"
    grid = b"ncols 3\nnrows 2\nxllcorner 8\nyllcorner 46\ncellsize 0.001\nNODATA_value -9999\n1 2 3\n4 -9999 6\n"

    def source(kind, src, dst, extra=b""):
        rect = lambda tag, r: b'<%s xOff="%d" yOff="%d" xSize="%d" ySize="%d"/>' % ((tag,) + r)
        return (b"<%s><SourceFilename relativeToVRT=\"1\">src.asc</SourceFilename><SourceBand>1</SourceBand>" % kind
                + rect(b"SrcRect", src) + rect(b"DstRect", dst) + extra + b"</%s>" % kind)

    def vrt(width, height, band, dataset=b"", data_type=b"Float32"):
        return (b'<VRTDataset rasterXSize="%d" rasterYSize="%d">' % (width, height) + dataset
                + b'<VRTRasterBand dataType="%s" band="1">' % data_type + band + b"</VRTRasterBand></VRTDataset>")

    def seed(name, text):
        write(t, name, knobs() + struct.pack("<H", len(grid)) + grid + text)

    georef = b"<SRS>EPSG:4326</SRS><GeoTransform>8, 0.001, 0, 46.002, 0, -0.001</GeoTransform>"
    seed("mosaic", vrt(5, 3, b"<NoDataValue>-9999</NoDataValue>" + source(b"SimpleSource", (0, 0, 3, 2), (0, 0, 3, 2))
                       + source(b"ComplexSource", (0, 0, 3, 2), (2, 1, 3, 2), b"<NODATA>-9999</NODATA>"), georef))
    seed("window", vrt(2, 2, source(b"SimpleSource", (1, 0, 2, 2), (0, 0, 2, 2)), georef))
    seed("scaled_byte", vrt(3, 2, b"<Offset>10</Offset><Scale>0.5</Scale>" + source(
        b"ComplexSource", (0, 0, 3, 2), (0, 0, 3, 2), b"<ScaleOffset>1</ScaleOffset><ScaleRatio>3</ScaleRatio>"),
        data_type=b"Byte"))
    seed("projected_wkt", vrt(3, 2, source(b"SimpleSource", (0, 0, 3, 2), (0, 0, 3, 2)),
                              b'<SRS>PROJCS["WGS 84 / UTM zone 32N",UNIT["metre",1],AUTHORITY["EPSG","32632"]]</SRS>'
                              b"<GeoTransform>500000, 30, 0, 5100000, 0, -30</GeoTransform>"))


# ---- grey PNG heightmaps: a world file and a .prj (each behind a 16-bit length), then the picture
def png_picture(width, height, bits, values, colour=0):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    per_row = (width * bits + 7) // 8
    rows = b""
    for r in range(height):
        row = values[r * width:(r + 1) * width]
        if bits == 16:
            rows += b"\0" + b"".join(struct.pack(">H", v) for v in row)
        elif bits == 8:
            rows += b"\0" + bytes(row)
        else:
            packed, acc, used = b"", 0, 0
            for v in row:
                acc, used = (acc << bits) | v, used + bits
                if used == 8:
                    packed, acc, used = packed + bytes([acc]), 0, 0
            if used:
                packed += bytes([acc << (8 - used)])
            rows += b"\0" + packed[:per_row]
    ihdr = struct.pack(">IIBBBBB", width, height, bits, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def png_seeds():
    t = "png"
    world = b"30\n0\n0\n-30\n500015\n5000885\n"
    prj = b'PROJCS["WGS 84 / UTM zone 32N",UNIT["metre",1],AUTHORITY["EPSG","32632"]]'
    write(t, "grey16_placed", knobs() + companions(world, prj) + png_picture(4, 3, 16, [v * 5000 for v in range(12)]))
    write(t, "grey8", knobs(grid_type=0) + companions(b"") + png_picture(5, 2, 8, list(range(0, 250, 25))))
    write(t, "grey4", knobs(adaptive_budget=20) + companions(b"") + png_picture(3, 3, 4, list(range(9))))
    write(t, "rgb", knobs() + companions(b"") + png_picture(2, 2, 8, list(range(12)), colour=2))


simple_seeds()
vrt_seeds()
png_seeds()
hgt_archive_seeds()
esri_seeds()
activation_seeds()
pds_seeds()
usgs_seeds()
vista_seeds()
