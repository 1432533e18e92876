/*
 * Wraps the cJSON calls so that a null container or item leads to an empty result instead of a
 * dereference. The lookups build on that: JsonGetInt and JsonGetString pass whatever
 * JsonGetObjectItem finds, null included, to the item readers, which supply the default.
 */
#include "statistics/json.h"

#include <cjson/cJSON.h>

#include <memory>

namespace varadid {

cJSON* JsonCreateObject() { return cJSON_CreateObject(); }
cJSON* JsonCreateArray() { return cJSON_CreateArray(); }
cJSON* JsonCreateNumber(double number) { return cJSON_CreateNumber(number); }
cJSON* JsonCreateString(const char* text) { return cJSON_CreateString(text); }
cJSON* JsonParse(const char* text) { return cJSON_Parse(text); }

void JsonDelete(cJSON* item) {
  if (item) cJSON_Delete(item);
}

std::string JsonPrintToString(const cJSON* item) {
  // cJSON_Print allocates the text, so it is released with cJSON_free once copied into the string;
  // a failed print gives an empty one.
  const std::unique_ptr<char, decltype(&cJSON_free)> text(item ? cJSON_Print(item) : nullptr, cJSON_free);
  return text ? text.get() : "";
}

void JsonAddItemToArray(cJSON* array, cJSON* item) {
  // Once added, the item belongs to the array and must not be deleted apart from it. Without an
  // array it stays the caller's.
  if (array) cJSON_AddItemToArray(array, item);
}

void JsonAddItemToObject(cJSON* object, const char* key, cJSON* item) {
  if (object) cJSON_AddItemToObject(object, key, item);
}

void JsonAddNumberToObject(cJSON* object, const char* key, double number) {
  if (object) cJSON_AddNumberToObject(object, key, number);
}

void JsonAddStringToObject(cJSON* object, const char* key, const char* text) {
  if (object) cJSON_AddStringToObject(object, key, text);
}

void JsonDeleteItemFromObject(cJSON* object, const char* key) {
  if (object) cJSON_DeleteItemFromObject(object, key);
}

int32_t JsonGetArraySize(const cJSON* array) { return array ? cJSON_GetArraySize(array) : 0; }

cJSON* JsonGetArrayItem(const cJSON* array, int32_t index) {
  return array ? cJSON_GetArrayItem(array, index) : nullptr;
}

cJSON* JsonGetObjectItem(const cJSON* object, const char* key) {
  // cJSON ignores the case of the key here and gives the first match.
  return object ? cJSON_GetObjectItem(object, key) : nullptr;
}

double JsonGetNumber(const cJSON* object, const char* key) {
  const cJSON* item = JsonGetObjectItem(object, key);
  return item ? item->valuedouble : 0.0;
}

int32_t JsonGetInt(const cJSON* object, const char* key) { return JsonGetItemInt(JsonGetObjectItem(object, key)); }

std::string JsonGetString(const cJSON* object, const char* key) {
  return JsonGetItemString(JsonGetObjectItem(object, key));
}

// cJSON clamps valueint: a parsed 3000000000 reads as 2147483647 here, but in full through
// JsonGetNumber.
int32_t JsonGetItemInt(const cJSON* item) { return item ? item->valueint : 0; }

std::string JsonGetItemString(const cJSON* item) { return item && item->valuestring ? item->valuestring : ""; }

}  // namespace varadid
