// JSON text for --json. See json_text.h.
#include "json_text.h"

#include <cmath>
#include <cstdio>

#include "byte_sink.h"

void jsonBegin(JsonText* json) {
    json->text = "{";
    json->fields = 0;
    json->depth = 1;
}

void jsonEnd(JsonText* json) {
    json->text += "}";
    json->depth = 0;
}

void jsonKey(JsonText* json, const char* key) {
    if (json->fields++) json->text += ",";
    json->text += jsonQuoted(key) + ":";
}

void jsonOpenObject(JsonText* json, const char* key) {
    jsonKey(json, key);
    json->text += "{";
    json->fields = 0;
    json->depth++;
}

void jsonCloseObject(JsonText* json) {
    json->text += "}";
    json->fields = 1;  // the closed object was a field of its parent
    json->depth--;
}

void jsonString(JsonText* json, const char* key, const std::string& value) {
    jsonKey(json, key);
    json->text += jsonQuoted(value);
}

void jsonInteger(JsonText* json, const char* key, long long value) {
    jsonKey(json, key);
    json->text += std::to_string(value);
}

void jsonDouble(JsonText* json, const char* key, double value) {
    jsonKey(json, key);
    json->text += std::isfinite(value) ? doubleText(value) : "null";
}

void jsonFloat(JsonText* json, const char* key, float value) {
    jsonKey(json, key);
    json->text += std::isfinite(value) ? floatText(value) : "null";
}

void jsonNull(JsonText* json, const char* key) {
    jsonKey(json, key);
    json->text += "null";
}

void jsonBool(JsonText* json, const char* key, int value) {
    jsonKey(json, key);
    json->text += value ? "true" : "false";
}

std::string jsonQuoted(const std::string& value) {
    std::string quoted = "\"";
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

void jsonStrings(JsonText* json, const char* key, const std::vector<std::string>& values) {
    jsonKey(json, key);
    json->text += "[";
    for (size_t i = 0; i < values.size(); ++i) json->text += (i ? "," : "") + jsonQuoted(values[i]);
    json->text += "]";
}

void jsonFloats(JsonText* json, const char* key, const float* values, size_t count) {
    jsonKey(json, key);
    json->text += "[";
    for (size_t i = 0; i < count; ++i) {
        if (i) json->text += ",";
        json->text += std::isfinite(values[i]) ? floatText(values[i]) : "null";
    }
    json->text += "]";
}
