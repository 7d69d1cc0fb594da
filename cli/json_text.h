// A small writer of one JSON object on one line, for --json. Numbers are
// written in the shortest round-trip form, independent of the locale; a
// number that is not finite (JSON has none) is written as null. Strings are
// UTF-8: a byte that begins no well-formed UTF-8 sequence (a Latin-1 file
// name, a cut one) is written as \ufffd, the replacement character, one per
// such byte, so that every reader takes the text.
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
void jsonDoubles(JsonText* json, const char* key, const double* values, size_t count);  // "key":[1,2]
