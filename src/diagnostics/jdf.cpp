#include "diagnostics/jdf.h"

#include <cmath>

#include "diagnostics/jdf_registry.h"

namespace varadid {
namespace {

JdfRegistry& Registry() { return JdfRegistry::Instance(); }

const char* OrEmpty(const char* text) { return text ? text : ""; }

double Magnitude(double re, double im) { return std::sqrt(re * re + im * im); }

}  // namespace

void Jdf_SetFolder(const char* folder) { Registry().SetFolder(OrEmpty(folder)); }

void Jdf_AddFile(const char* name, const char* label1, const char* label2, const char* label3) {
  Registry().AddFile(OrEmpty(name), OrEmpty(label1), OrEmpty(label2), OrEmpty(label3));
}

JdfFile* Jdf_FindFile(const char* name) { return Registry().FindFile(OrEmpty(name)); }

void Jdf_AppendRecord(JdfFile* file, int32_t a, float b, int32_t c) {
  if (file) file->Append({a, b, c});
}

void Jdf_WriteAll() { Registry().WriteAll(); }

void Jdf_SetFloat1(float value) { Registry().floats[0] = value; }
void Jdf_SetFloat2(float value) { Registry().floats[1] = value; }
void Jdf_SetFloat3(float value) { Registry().floats[2] = value; }
float Jdf_GetFloat1() { return Registry().floats[0]; }
float Jdf_GetFloat2() { return Registry().floats[1]; }
float Jdf_GetFloat3() { return Registry().floats[2]; }

int32_t Jdf_SetInt1(int32_t value) { return Registry().ints[0] = value; }
int32_t Jdf_SetInt2(int32_t value) { return Registry().ints[1] = value; }
int32_t Jdf_SetInt3(int32_t value) { return Registry().ints[2] = value; }
int32_t Jdf_GetInt1() { return Registry().ints[0]; }
int32_t Jdf_GetInt2() { return Registry().ints[1]; }
int32_t Jdf_GetInt3() { return Registry().ints[2]; }

double Jdf_PolarAngle(double re, double im) {
  const double magnitude = Magnitude(re, im);
  if (magnitude < 1e-6) return 0;
  const double angle = std::acos(re / magnitude);
  return im < 0 ? -angle : angle;
}

void Jdf_ToPolar(double re, double im, double* magnitude, double* angle) {
  *magnitude = Magnitude(re, im);
  *angle = Jdf_PolarAngle(re, im);
}

}  // namespace varadid
