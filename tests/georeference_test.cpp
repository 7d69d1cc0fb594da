// The georeference room: coordinate systems from WKT and EPSG codes, and the
// extent of a transform. The sizes each reader gets from them are checked
// with the readers (and against the fixtures' independent readings).
#include <gtest/gtest.h>

#include <string>

#include "elevation/georeference.h"

namespace {

TEST(Georeference, SystemsFromWktAndCodes) {
    // Three EPSG codes appear here in the order 4326, 9001, 32633, and a GEOGCS sits inside the
    // PROJCS. Taking the first code, or any GEOGCS found in the text, would give the wrong system.
    const std::string utm33 =
        "PROJCS[\"WGS 84 / UTM zone 33N\",GEOGCS[\"WGS 84\",AUTHORITY[\"EPSG\",\"4326\"]],"
        "PROJECTION[\"Transverse_Mercator\"],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],"
        "AUTHORITY[\"EPSG\",\"32633\"]]";
    struct Case {
        const char* name;
        std::string text;
        int known;
        CrsKind kind;
        double metresPerUnit;
        MercatorKind mercator;
        // 0 where the text names no code, as in the feet and local system rows.
        uint16_t epsg;
    } cases[] = {
        {"GeographicWkt", " GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\"],AUTHORITY[\"EPSG\",\"4326\"]]", 1, CRS_GEOGRAPHIC,
         1.0, MERCATOR_NONE, 4326},
        // The system's own code closes the WKT; its parts' codes come before.
        {"ProjectedWkt", utm33, 1, CRS_PROJECTED, 1.0, MERCATOR_NONE, 32633},
        {"ProjectedInUsFeet", "PROJCS[\"NAD83 / New York Long Island (ftUS)\",UNIT[\"US survey foot\",0.304800609601219]]",
         1, CRS_PROJECTED, static_cast<float>(0.304800609601219), MERCATOR_NONE, 0},
        {"WebMercatorWkt2", "PROJCRS[\"WGS 84 / Pseudo-Mercator\",CONVERSION[\"Popular Visualisation Pseudo-Mercator\","
                            "METHOD[\"Popular Visualisation Pseudo Mercator\"]],ID[\"EPSG\",3857]]",
         1, CRS_PROJECTED, 1.0, MERCATOR_SPHERICAL, 3857},
        {"LocalSystem", "LOCAL_CS[\"site grid\",UNIT[\"metre\",1]]", 1, CRS_PROJECTED, 1.0, MERCATOR_NONE, 0},
        {"GeographicCode", "EPSG:4326", 1, CRS_GEOGRAPHIC, 1.0, MERCATOR_NONE, 4326},
        {"MercatorCode", "epsg:3395", 1, CRS_PROJECTED, 1.0, MERCATOR_ELLIPSOIDAL, 3395},
        {"FeetCode", "EPSG:2263", 1, CRS_PROJECTED, 1200.0 / 3937.0, MERCATOR_NONE, 2263},
        {"CodeWithoutDigits", "EPSG:", 0, CRS_NONE, 1.0, MERCATOR_NONE, 0},
        {"NoSystem", "hello", 0, CRS_NONE, 1.0, MERCATOR_NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinateSystem crs;
        // Refused texts go through the same checks below, so a 0 answer must still leave CRS_NONE,
        // one metre per unit, no Mercator and code 0 in crs.
        EXPECT_EQ(crsFromSrsText(c.text.c_str(), &crs), c.known);
        EXPECT_EQ(crs.kind, c.kind);
        EXPECT_EQ(crs.given, c.known);
        // Tolerates only a few units in the last place of a double, so the WKT foot must match its
        // float-rounded value, while EPSG:2263 must match 1200/3937 in double precision.
        EXPECT_DOUBLE_EQ(crs.metresPerUnit, c.metresPerUnit);
        EXPECT_EQ(crs.mercator, c.mercator);
        EXPECT_EQ(crs.epsg, c.epsg);
    }
}

TEST(Georeference, ExtentOfNorthUpTransformsOnly) {
    MapExtent extent;
    // Origin x, cell width, x shift per row, origin y, y shift per column, cell height; the height
    // is negative because rows run southward.
    const GeoTransform northUp = {{-160.0, 0.5, 0.0, 23.0, 0.0, -0.25}};
    ASSERT_TRUE(extentOfTransform(&northUp, 4, 8, &extent));
    EXPECT_EQ(extent.west, -160.0);
    // 4 columns of 0.5 from -160 end at -158, and 8 rows of -0.25 from 23 end at 21. These values
    // are exact in binary, so plain equality holds.
    EXPECT_EQ(extent.east, -158.0);
    EXPECT_EQ(extent.north, 23.0);
    EXPECT_EQ(extent.south, 21.0);
    EXPECT_EQ(extent.cellX, 0.5);
    // The cell size comes back positive although the transform's step is -0.25.
    EXPECT_EQ(extent.cellY, 0.25);
    // A shift of 0.01 in x per row is enough for refusal.
    const GeoTransform rotated = {{-160.0, 0.5, 0.01, 23.0, 0.0, -0.25}};
    EXPECT_FALSE(extentOfTransform(&rotated, 4, 8, &extent));
}

}  // namespace
