// Helpers of the command-line host's end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include <nlohmann/json.hpp>

#include "test_support.h"

inline int fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The --json summary; a text that is not one JSON object fails the test.
inline nlohmann::json summaryOf(const CommandResult& run) {
    nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_TRUE(json.is_object()) << run.out;
    return json.is_object() ? json : nlohmann::json::object();
}
