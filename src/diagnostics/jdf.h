#pragma once

#include <cstdint>

namespace varadid {

// The process's JdfRegistry as plain functions, to be dropped into code under study. A null text counts as empty.

class JdfFile;

void Jdf_SetFolder(const char* folder);
void Jdf_AddFile(const char* name, const char* label1, const char* label2, const char* label3);
/// Null when there is none. Valid until Jdf_WriteAll().
JdfFile* Jdf_FindFile(const char* name);
/// Does nothing for a null file, so a probe can stay in place while its file is not registered.
void Jdf_AppendRecord(JdfFile* file, int32_t a, float b, int32_t c);
void Jdf_WriteAll();

void Jdf_SetFloat1(float value);
void Jdf_SetFloat2(float value);
void Jdf_SetFloat3(float value);
float Jdf_GetFloat1();
float Jdf_GetFloat2();
float Jdf_GetFloat3();

/// These three give `value` back.
int32_t Jdf_SetInt1(int32_t value);
int32_t Jdf_SetInt2(int32_t value);
int32_t Jdf_SetInt3(int32_t value);
int32_t Jdf_GetInt1();
int32_t Jdf_GetInt2();
int32_t Jdf_GetInt3();

/// The angle of re + i im, in (-pi, pi]; 0 where the magnitude is below 1e-6.
double Jdf_PolarAngle(double re, double im);
void Jdf_ToPolar(double re, double im, double* magnitude, double* angle);

}  // namespace varadid
