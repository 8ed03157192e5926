#pragma once
// The audio compression manager in the shape the sound readers call: one
// driver that lists the compressed wave formats it can decode to PCM, and
// conversion streams over it. The decoding itself is FFmpeg's, reached
// through the media module; formats without a decoder fail as "no driver".
#include <cstdint>

#include "platform/sound/wave_format.h"
#include "platform/window/window.h"

typedef uint32_t MMRESULT;

struct ACM_DRIVER_ENTRY;
struct ACM_DRIVER;
struct ACM_STREAM;
typedef ACM_DRIVER_ENTRY* HACMDRIVERID;
typedef ACM_DRIVER* HACMDRIVER;
typedef ACM_STREAM* HACMSTREAM;
typedef void* HACMOBJ;

// Results (0 is success).
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
constexpr MMRESULT ACMERR_BUSY = 513;
constexpr MMRESULT ACMERR_UNPREPARED = 514;

// Driver support flags.
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x00000001;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_CONVERTER = 0x00000002;

constexpr DWORD ACM_FORMATTAGDETAILSF_INDEX = 0x00000000;
constexpr DWORD ACM_FORMATTAGDETAILSF_FORMATTAG = 0x00000001;
constexpr UINT ACM_METRIC_MAX_SIZE_FORMAT = 50;
constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
constexpr DWORD ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
constexpr DWORD ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
constexpr DWORD ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;
constexpr DWORD ACM_STREAMOPENF_QUERY = 0x00000001;
constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004;
constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000;
constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x00000001;
constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
constexpr DWORD ACM_STREAMCONVERTF_START = 0x00000010;
constexpr DWORD ACM_STREAMCONVERTF_END = 0x00000020;
constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

struct ACMDRIVERDETAILS
{
  DWORD cbStruct;
  DWORD fccType;
  DWORD fccComp;
  WORD wMid;
  WORD wPid;
  DWORD vdwACM;
  DWORD vdwDriver;
  DWORD fdwSupport;
  DWORD cFormatTags;
  DWORD cFilterTags;
  void* hicon;
  char szShortName[32];
  char szLongName[128];
  char szCopyright[80];
  char szLicensing[128];
  char szFeatures[512];
};

struct ACMFORMATTAGDETAILS
{
  DWORD cbStruct;
  DWORD dwFormatTagIndex;
  DWORD dwFormatTag;
  DWORD cbFormatSize;
  DWORD fdwSupport;
  DWORD cStandardFormats;
  char szFormatTag[48];
};

struct ACMSTREAMHEADER
{
  DWORD cbStruct;
  DWORD fdwStatus;
  uintptr_t dwUser;
  BYTE* pbSrc;
  DWORD cbSrcLength;
  DWORD cbSrcLengthUsed;
  uintptr_t dwSrcUser;
  BYTE* pbDst;
  DWORD cbDstLength;
  DWORD cbDstLengthUsed;
  uintptr_t dwDstUser;
  uintptr_t dwReservedDriver[10];
};

// Called once per driver; answering FALSE ends the enumeration.
typedef BOOL (*ACMDRIVERENUMCB)(HACMDRIVERID driver, uintptr_t instance, DWORD support);

MMRESULT acmDriverEnum(ACMDRIVERENUMCB callback, uintptr_t instance, DWORD flags);
MMRESULT acmDriverDetailsA(HACMDRIVERID driver, ACMDRIVERDETAILS* details, DWORD flags);
MMRESULT acmDriverOpen(HACMDRIVER* handle, HACMDRIVERID driver, DWORD flags);
MMRESULT acmDriverClose(HACMDRIVER handle, DWORD flags);
MMRESULT acmFormatTagDetailsA(HACMDRIVER handle, ACMFORMATTAGDETAILS* details, DWORD flags);
// ACM_METRIC_MAX_SIZE_FORMAT writes a DWORD.
MMRESULT acmMetrics(HACMOBJ object, UINT metric, void* value);
DWORD acmGetVersion();
// Completes `destination` (cbDestination bytes) as the PCM format the driver
// decodes `source` to, keeping the fields the flags name.
MMRESULT acmFormatSuggest(HACMDRIVER handle, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          DWORD cbDestination, DWORD flags);
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER handle, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, uintptr_t callback, uintptr_t instance,
                       DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// Converts header->cbSrcLength bytes (whole blocks with the block-align
// flag); the used lengths are written back to the header.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
