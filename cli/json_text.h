// A small writer of one JSON object on one line, for --json. Numbers are
// written in the shortest round-trip form, independent of the locale; a
// number that is not finite (JSON has none) is written as null.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct JsonText {
    std::string text;  // the object so far
    int fields;        // fields in the innermost open object or array
    int depth;
};

void jsonBegin(JsonText* json);                                // {
void jsonEnd(JsonText* json);                                  // }
void jsonKey(JsonText* json, const char* key);                 // "key":  (then one value)
void jsonOpenObject(JsonText* json, const char* key);          // "key":{
void jsonCloseObject(JsonText* json);
void jsonString(JsonText* json, const char* key, const std::string& value);
void jsonInteger(JsonText* json, const char* key, long long value);
void jsonDouble(JsonText* json, const char* key, double value);
void jsonFloat(JsonText* json, const char* key, float value);
void jsonNull(JsonText* json, const char* key);
void jsonBool(JsonText* json, const char* key, int value);    // "key":true or false
std::string jsonQuoted(const std::string& value);
void jsonStrings(JsonText* json, const char* key, const std::vector<std::string>& values);  // "key":["a","b"]
void jsonFloats(JsonText* json, const char* key, const float* values, size_t count);     // "key":[1,2]
