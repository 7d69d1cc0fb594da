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

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (Unicode's table
// of well-formed byte sequences: no overlong forms, no surrogates, nothing
// past U+10FFFF), 0 when the byte there begins none.
size_t utf8SequenceLength(const std::string& text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[at + k]);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

}  // namespace

// Names come from the command line and the file system, which hold bytes,
// not always UTF-8 (a Latin-1 name on Linux, a truncated copy): each byte
// that begins no well-formed sequence becomes \ufffd, the replacement
// character, so the text stays valid JSON for every reader.
std::string jsonQuoted(const std::string& value) {
    std::string quoted = "\"";
    for (size_t at = 0; at < value.size();) {
        const unsigned char c = static_cast<unsigned char>(value[at]);
        const size_t length = utf8SequenceLength(value, at);
        if (length == 0) {
            quoted += "\\ufffd";
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted.append(value, at, length);
        }
        at += length;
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

void jsonDoubles(JsonText* json, const char* key, const double* values, size_t count) {
    jsonKey(json, key);
    json->text += "[";
    for (size_t i = 0; i < count; ++i) {
        if (i) json->text += ",";
        json->text += std::isfinite(values[i]) ? doubleText(values[i]) : "null";
    }
    json->text += "]";
}
