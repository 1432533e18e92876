// Media objects, as far as one with a single output needs.
#pragma once

#include <objbase.h>

struct DMO_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  ULONG cbFormat;
  BYTE* pbFormat;
};

struct IMediaBuffer : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IMediaBuffer");

  virtual HRESULT SetLength(DWORD length) = 0;
  virtual HRESULT GetMaxLength(DWORD* max_length) = 0;
  virtual HRESULT GetBufferAndLength(BYTE** data, DWORD* length) = 0;
};

struct DMO_OUTPUT_DATA_BUFFER {
  IMediaBuffer* pBuffer;
  DWORD dwStatus;
};

inline constexpr DWORD DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE = 0x01000000;

/// Flags of SetOutputType: only check the type, or clear the one set.
inline constexpr DWORD DMO_SET_TYPEF_TEST_ONLY = 0x1;
inline constexpr DWORD DMO_SET_TYPEF_CLEAR = 0x2;

struct IMediaObject : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IMediaObject");

  virtual HRESULT SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) = 0;
  virtual HRESULT AllocateStreamingResources() = 0;
  virtual HRESULT FreeStreamingResources() = 0;
  virtual HRESULT ProcessOutput(DWORD flags, DWORD count, DMO_OUTPUT_DATA_BUFFER* outputs, DWORD* status) = 0;
};
