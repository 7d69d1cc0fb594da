// The host generations a module can be built for, and the names under which
// each one offers its interfaces. One row per generation: the module's
// build-time choice, the host model's defaults and the command-line host's
// --generation, --version and activation version all read this table, so a
// generation is added here, and built by one more add_terravane_module call in
// CMakeLists.txt. The last row is the newest, which a host plays unless told
// otherwise.
#pragma once

struct HostGeneration {
    int year;                     // the generation, as --generation and the module's file name give it
    int objectImportVersion;      // the version the object import activation is handed
    int imageImportVersion;       // the version the image import activation is handed (the module takes any)
    const char* panelServices;    // the global that offers the panel services
};

inline constexpr HostGeneration HOST_GENERATIONS[] = {
    {2018, 4, 4, "LWPanelServices 2"},
    {2020, 5, 5, "LWPanelServices 3"},
};

inline constexpr int HOST_GENERATION_COUNT = sizeof HOST_GENERATIONS / sizeof HOST_GENERATIONS[0];

inline constexpr const HostGeneration& NEWEST_HOST_GENERATION = HOST_GENERATIONS[HOST_GENERATION_COUNT - 1];

// The index of a generation's row, or -1 for a year no row names.
constexpr int hostGenerationIndex(int year) {
    for (int i = 0; i < HOST_GENERATION_COUNT; ++i)
        if (HOST_GENERATIONS[i].year == year) return i;
    return -1;
}

// The row of a generation, or null for a year no row names.
constexpr const HostGeneration* findHostGeneration(int year) {
    const int index = hostGenerationIndex(year);
    return index < 0 ? nullptr : &HOST_GENERATIONS[index];
}
