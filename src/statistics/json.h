#pragma once

#include <cstdint>
#include <string>

struct cJSON;

/// The JSON library, made safe for null: a lookup in nothing finds nothing, and an addition to nothing does nothing.
/// What is created or parsed is the caller's, to add to a container or to give to JsonDelete.
namespace varadid {

cJSON* JsonCreateObject();
cJSON* JsonCreateArray();
cJSON* JsonCreateNumber(double number);
cJSON* JsonCreateString(const char* text);
cJSON* JsonParse(const char* text);
void JsonDelete(cJSON* item);

/// Indented.
std::string JsonPrintToString(const cJSON* item);

void JsonAddItemToArray(cJSON* array, cJSON* item);
void JsonAddItemToObject(cJSON* object, const char* key, cJSON* item);
void JsonAddNumberToObject(cJSON* object, const char* key, double number);
void JsonAddStringToObject(cJSON* object, const char* key, const char* text);
void JsonDeleteItemFromObject(cJSON* object, const char* key);

int32_t JsonGetArraySize(const cJSON* array);
cJSON* JsonGetArrayItem(const cJSON* array, int32_t index);
cJSON* JsonGetObjectItem(const cJSON* object, const char* key);

/// What is missing reads as 0 or as an empty string.
double JsonGetNumber(const cJSON* object, const char* key);
int32_t JsonGetInt(const cJSON* object, const char* key);
std::string JsonGetString(const cJSON* object, const char* key);
int32_t JsonGetItemInt(const cJSON* item);
std::string JsonGetItemString(const cJSON* item);

}  // namespace varadid
